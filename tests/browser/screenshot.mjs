// Takes the picture of a finished progress page that the README shows.
//   node screenshot.mjs RUN_DIR OUT.png
// RUN_DIR holds a finished run (its vista.htm has no refresh any more); the picture is
// the whole page in a Chromium window 1000 px wide.
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium } from './chromium.mjs';

const [runDir, out] = process.argv.slice(2);
if (!runDir || !out) {
    console.error('usage: node screenshot.mjs RUN_DIR OUT.png');
    process.exit(2);
}
const browser = await launchChromium(process.env.CHROMIUM || '/usr/bin/chromium');
try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    await page.goto(pathToFileURL(path.resolve(runDir, 'vista.htm')).href, { waitUntil: 'load' });
    if (await page.$('meta[http-equiv="refresh" i]')) {
        throw new Error('the page still refreshes: the run has not finished');
    }
    await page.screenshot({ path: out, fullPage: true });
} finally {
    await browser.close();
}
