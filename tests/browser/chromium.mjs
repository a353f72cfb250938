// What the browser checks share: Debian's Chromium started headless as this machine
// needs it (no sandbox as root, no background connections to a network it does not
// have), and a wait with a limit.
import { rm } from 'node:fs/promises';
import { chromium } from 'playwright-core';

export function launchChromium(executablePath) {
    return chromium.launch({
        executablePath,
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
}

// Waits for a promise, but no longer than ms; the timer does not hold the process.
export function within(promise, ms) {
    let timer;
    const limit = new Promise((resolve) => { timer = setTimeout(resolve, ms); });
    return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// The end of a check: the browser closed, and the folder of its runs removed once the
// check passed (kept, and said, otherwise, or when KEEP_RUN_DIR is set).
export async function closeAndClean(browser, dir, passed) {
    if (browser) await within(browser.close(), 10_000);
    if (passed && !process.env.KEEP_RUN_DIR) {
        await rm(dir, { recursive: true, force: true });
    } else {
        console.log(`run directory kept: ${dir}`);
    }
}
