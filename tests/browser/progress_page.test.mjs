// The engine's progress page in a real browser.
//
// Runs tarnix on a sample picture in a fresh temporary directory, opens the
// vista.htm it writes in Chromium while the run goes on and checks that:
//   - the running page reloads itself (meta refresh) and every reload shows the page;
//   - the final page has no refresh and no further reload happens;
//   - every image on the final page loads;
//   - the title and texts show their accented letters (the page is Latin-1 without a
//     charset declaration, so the browser has to read it as windows-1252).
//
// The watched run should last about RUN_SECONDS, long enough for several reloads of the
// page. Unless TARNIX_MAX_ITER is given, its iteration limit comes from short runs of
// the engine timed beforehand on the same picture, so a faster or slower engine or
// machine still gets a run of about that length; a run that still ends before two reloads
// of its page (the machine ran faster than when it was timed) is watched again, longer.
//
// Configuration (CTest sets the first two):
//   TARNIX          path of the tarnix program        (default: <repo>/build/bin/tarnix)
//   TARNIX_SAMPLE   picture to restore                (default: <repo>/samples/prueba.jpg)
//   TARNIX_MAX_ITER iteration limit of the run        (default: measured, see below)
//   CHROMIUM        the browser                       (default: /usr/bin/chromium)
//   KEEP_RUN_DIR=1  keep the temporary run directory even when the test passes

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, copyFile, rm, access, open } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium, within } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');

const TARNIX = process.env.TARNIX || path.join(repo, 'build', 'bin', 'tarnix');
const SAMPLE = process.env.TARNIX_SAMPLE || path.join(repo, 'samples', 'prueba.jpg');
const GIVEN_MAX_ITER = process.env.TARNIX_MAX_ITER
    ? Number.parseInt(process.env.TARNIX_MAX_ITER, 10) : null;
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

const TITLE = 'Brilox de imagenes grises mediante algoritmo genético';
const REFRESH = '4;URL=vista.htm';

const RUN_SECONDS = 20;
// Upper bounds, never expectations: the run itself takes about RUN_SECONDS.
const ENGINE_LIMIT_S = 240;         // the engine is killed after this (coreutils timeout)
const PAGE_APPEARS_MS = 30_000;     // the first vista.htm is written at start-up
const FINAL_PAGE_MS = 30_000;       // the browser reaches the final page after the exit
const QUIET_MS = 10_000;            // no reload may happen during this after the final page
const TEST_LIMIT_MS = 400_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The 22 arguments: the defaults of the README table, with the given iteration limit and
// a tolerated error of 0, which no error is below, so every run goes to its limit.
function engineArguments(imageName, maxIter) {
    return [imageName, '60', String(maxIter), '0', '0', '1', '0', '0', '0',
        '0.05', '0.05', '0.02', '0.02', '0.5', '0.007', '0.007', '0.5', '7.9',
        '0.1', '0.0', '7.0', '3.0'];
}

// Starts the engine in dir, its console going to dir/console.txt. `timeout` bounds the
// run even if this process is killed before it can clean up.
async function startEngine(dir, imageName, maxIter) {
    const consoleLog = await open(path.join(dir, 'console.txt'), 'w');
    const child = spawn('timeout', ['-s', 'KILL', String(ENGINE_LIMIT_S), TARNIX,
        ...engineArguments(imageName, maxIter)],
    { cwd: dir, stdio: ['ignore', consoleLog.fd, consoleLog.fd] });
    await consoleLog.close();
    const run = { child, exit: null };
    run.exited = new Promise((resolve) => {
        child.on('exit', (code, signal) => {
            run.exit = { code, signal, at: Date.now() };
            resolve(run.exit);
        });
        child.on('error', (error) => {
            run.exit = { code: null, signal: null, error, at: Date.now() };
            resolve(run.exit);
        });
    });
    return run;
}

// An iteration limit for a run of about RUN_SECONDS: times runs of growing length in
// scratch directories until one lasts at least a second.
async function measuredMaxIter(dir, imageName) {
    for (let iterations = 2000; ; iterations *= 4) {
        const scratch = await mkdtemp(path.join(dir, 'timing-'));
        await copyFile(SAMPLE, path.join(scratch, imageName));
        const started = process.hrtime.bigint();
        const run = await startEngine(scratch, imageName, iterations);
        const exit = await run.exited;
        const seconds = Number(process.hrtime.bigint() - started) / 1e9;
        await rm(scratch, { recursive: true, force: true });
        assert.equal(exit.code, 0, `a timing run of the engine failed: ${JSON.stringify(exit)}`);
        if (seconds >= 1 || iterations >= 1e8) {
            return Math.min(1e9, Math.max(1000, Math.round(iterations / seconds * RUN_SECONDS)));
        }
    }
}

async function waitFor(what, limitMs, condition) {
    const deadline = Date.now() + limitMs;
    for (;;) {
        const value = await condition();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out after ${limitMs} ms waiting for ${what}`);
        await sleep(100);
    }
}

const exists = (file) => access(file).then(() => true, () => false);

// Runs in every document the page loads; reports what the document shows once its
// load event (which waits for the images) has fired.
function reportOnLoad() {
    window.addEventListener('load', () => {
        const meta = document.querySelector('meta[http-equiv="refresh" i]');
        window.briloxReport({
            url: location.href,
            title: document.title,
            text: document.body ? document.body.innerText : '',
            refresh: meta ? meta.getAttribute('content') : null,
            charset: document.characterSet,
            images: Array.from(document.images, (img) => ({
                src: img.getAttribute('src'),
                complete: img.complete,
                width: img.naturalWidth,
            })),
        });
    });
}

test('the progress page reloads while the engine runs and stops at a complete final page',
    { timeout: TEST_LIMIT_MS }, async (t) => {
        assert.ok(await exists(TARNIX), `no tarnix at ${TARNIX} (set TARNIX)`);
        assert.ok(await exists(SAMPLE), `no sample at ${SAMPLE} (set TARNIX_SAMPLE)`);
        assert.ok(GIVEN_MAX_ITER === null || GIVEN_MAX_ITER > 0,
            'TARNIX_MAX_ITER must be a positive number');

        const top = await mkdtemp(path.join(tmpdir(), 'brilox-browser-'));
        const imageName = path.basename(SAMPLE);
        let dir = null;
        let pageUrl = null;

        let run = null;
        let browser = null;
        let passed = false;
        // `timeout` passes a SIGTERM on to the engine, which saves its state and ends.
        const killEngine = () => {
            if (run && run.exit === null) run.child.kill('SIGTERM');
        };
        process.once('exit', killEngine);

        try {
            // The browser is up before any run is timed or watched: its start-up, slow on
            // a loaded machine, is no part of the watched run.
            browser = await launchChromium(CHROMIUM);
            let maxIter = GIVEN_MAX_ITER ?? await measuredMaxIter(top, imageName);
            let page, loads, navigations, failures, engineExit, running;
            // A run that turns out too short to watch two reloads (the machine ran faster
            // than when it was timed) is watched again, in a new folder, four times as long.
            for (let attempt = 1; ; ++attempt) {
                t.diagnostic(`iteration limit of the watched run: ${maxIter}`);
                dir = path.join(top, `run-${attempt}`);
                await mkdir(dir);
                await copyFile(SAMPLE, path.join(dir, imageName));
                pageUrl = pathToFileURL(path.join(dir, 'vista.htm')).href;
                run = await startEngine(dir, imageName, maxIter);
                await waitFor('the first vista.htm', PAGE_APPEARS_MS,
                    async () => (await exists(path.join(dir, 'vista.htm'))) || run.exit !== null);
                assert.equal(run.exit, null,
                    `the engine ended before writing its first page: ${JSON.stringify(run.exit)}`);

                page = await browser.newPage();
                // Every document load, as the document itself reports it.
                const seen = [];
                loads = seen;
                await page.exposeFunction('briloxReport', (report) => {
                    seen.push({ ...report, at: Date.now() });
                });
                await page.addInitScript(reportOnLoad);
                // Every main-frame navigation, including error pages (where no script runs).
                const moves = [];
                navigations = moves;
                const shown = page;
                page.on('framenavigated', (frame) => {
                    if (frame === shown.mainFrame()) moves.push({ url: frame.url(), at: Date.now() });
                });
                const failed = [];
                failures = failed;
                page.on('requestfailed', (request) => {
                    failed.push({ url: request.url(), error: request.failure()?.errorText, at: Date.now() });
                });
                page.on('pageerror', (error) => failed.push({ url: shown.url(), error: String(error) }));

                await page.goto(pageUrl, { waitUntil: 'load', timeout: 30_000 });
                engineExit = await run.exited;
                assert.equal(engineExit.error, undefined, `the engine could not start: ${engineExit.error}`);
                assert.equal(engineExit.signal, null, `the engine was killed by ${engineExit.signal}`);
                assert.equal(engineExit.code, 0, `the engine exited with status ${engineExit.code}`);

                // (1) While the run went on: the page reloaded itself at least twice after
                // the load we asked for, and every reload showed the page.
                running = seen.filter((l) => l.at <= engineExit.at && l.refresh !== null);
                if (running.length >= 3 || GIVEN_MAX_ITER !== null || attempt === 3) break;
                t.diagnostic(`the run ended after ${running.length} loads of its page: again`);
                await page.close();
                maxIter *= 4;
            }

            const describe = () => JSON.stringify({
                loads: loads.map(({ url, title, refresh, at, images }) =>
                    ({ url, title, refresh, at, images: images.length })),
                navigations, failures,
            }, null, 1);

            assert.ok(running.length >= 3,
                `expected the first load and at least two meta-refresh reloads before the engine ` +
                `exited, saw ${running.length} (raise TARNIX_MAX_ITER if the run is too short)\n` +
                describe());
            for (const load of running) {
                assert.equal(load.url, pageUrl, `a reload went elsewhere\n${describe()}`);
                assert.equal(load.refresh, REFRESH);
                assert.equal(load.title, TITLE);
                assert.ok(load.text.trim().length > 0, `a reload showed an empty page\n${describe()}`);
            }
            // The reloads show the engine's new pages, not one copy over and over.
            const iterations = new Set(running.map((l) => /\(Iteración\s+(\d+)\)/.exec(l.text)?.[1]));
            assert.ok(iterations.size >= 2 && !iterations.has(undefined),
                `the running pages do not show the iteration going on: ${[...iterations]}`);

            // (2) After the exit the browser reaches the final page, which has no refresh,
            // and nothing reloads any more.
            const final = await waitFor('the final page', FINAL_PAGE_MS,
                () => loads.find((l) => l.url === pageUrl && l.refresh === null));
            assert.match(final.text, /--Proceso finalizado/, 'the page without refresh is not the final page');
            await sleep(QUIET_MS);
            assert.equal(loads.at(-1), final, `the page loaded again after the final page\n${describe()}`);
            assert.equal(navigations.at(-1).at <= final.at, true,
                `the page navigated after the final page\n${describe()}`);
            assert.equal(await page.$('meta[http-equiv="refresh" i]'), null);

            // No navigation ever left vista.htm (an error page would show up here), and no
            // request failed.
            for (const nav of navigations) {
                assert.equal(nav.url, pageUrl, `the page navigated elsewhere\n${describe()}`);
            }
            assert.deepEqual(failures, [], `requests failed\n${describe()}`);

            // (3) Every image of the final page loads: the picture, the reference, both
            // galleries, the best fit and the error plot.
            const images = await page.$$eval('img', (all) => all.map((img) => ({
                src: img.getAttribute('src'), complete: img.complete, width: img.naturalWidth,
            })));
            const sources = images.map((img) => img.src).sort();
            const expected = [imageName, 'torig.jpg', 'best.jpg', 'error.jpg'];
            for (let i = 0; i <= 9; ++i) expected.push(`${i}.jpg`, `t${i}.jpg`);
            assert.deepEqual(sources, expected.sort());
            for (const img of images) {
                assert.ok(img.complete && img.width > 0, `image ${img.src} did not load`);
            }

            // (4) Accented letters come out right: title and texts, no replacement signs
            // and no UTF-8 reading of Latin-1 bytes.
            assert.equal(await page.title(), TITLE);
            const text = await page.evaluate(() => document.body.innerText);
            for (const phrase of ['Brilox de imagenes grises mediante algoritmo genético',
                'Tamaño', 'Tolerancia error cuadrático medio', 'Aritmético uniforme',
                'Mutación Uniforme', 'Mutación No uniforme',
                `Se alcanzó el límite de ${maxIter} iteraciones`]) {
                assert.ok(text.includes(phrase), `the page does not show "${phrase}":\n${text}`);
            }
            assert.ok(!text.includes('\uFFFD') && !/Ã|Â/.test(text), `mojibake in the page:\n${text}`);

            t.diagnostic(`${running.length - 1} reloads while the engine ran, ` +
                `${loads.length} loads in all, final page quiet for ${QUIET_MS / 1000} s`);
            passed = true;
        } finally {
            if (run && run.exit === null) {
                killEngine();
                await within(run.exited, 5_000);
            }
            process.removeListener('exit', killEngine);
            if (browser) await within(browser.close(), 10_000);
            if (passed && !process.env.KEEP_RUN_DIR) {
                await rm(top, { recursive: true, force: true });
            } else {
                console.log(`run directory kept: ${dir}`);
            }
        }
    });
