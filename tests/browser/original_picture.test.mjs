// The original picture on the engine's page, in a real browser, for every format the
// engine reads.
//
// Runs tarnix briefly on a small picture of each format in a fresh temporary directory,
// opens the final vista.htm it writes in Chromium and checks that the page's first image,
// the original, loads with the picture's size: a PBM, PGM, PPM or TIFF through the PNG
// copy the engine writes (original.png), a JPEG or PNG as itself. The PBM, PGM and PPM
// are written here; the TIFF, PNG and JPEG are those the engine itself writes from the
// PGM (best.tif, original.png, best.jpg).
//
// Configuration (CTest sets them):
//   TARNIX    path of the tarnix program  (default: <repo>/build/bin/tarnix)
//   CHROMIUM  the browser                 (default: /usr/bin/chromium)

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, writeFile, readFile, access } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { closeAndClean, launchChromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const TARNIX = process.env.TARNIX || path.join(repo, 'build', 'bin', 'tarnix');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

const ROWS = 24;
const COLS = 32;

// A picture of ROWS x COLS whose gray level at (r, c) is a pattern with no symmetry.
const level = (r, c) => (r * 37 + c * 11) % 256;

function pgm() {
    const head = Buffer.from(`P5\n${COLS} ${ROWS}\n255\n`, 'latin1');
    const pixels = Buffer.alloc(ROWS * COLS);
    for (let r = 0; r < ROWS; ++r) for (let c = 0; c < COLS; ++c) pixels[r * COLS + c] = level(r, c);
    return Buffer.concat([head, pixels]);
}

function ppm() {
    const head = Buffer.from(`P6\n${COLS} ${ROWS}\n255\n`, 'latin1');
    const pixels = Buffer.alloc(3 * ROWS * COLS);
    for (let r = 0; r < ROWS; ++r) {
        for (let c = 0; c < COLS; ++c) {
            const at = 3 * (r * COLS + c);
            pixels[at] = level(r, c);
            pixels[at + 1] = 255 - level(r, c);
            pixels[at + 2] = (r * 8) % 256;
        }
    }
    return Buffer.concat([head, pixels]);
}

function pbm() {
    let text = `P1\n${COLS} ${ROWS}\n`;
    for (let r = 0; r < ROWS; ++r) {
        for (let c = 0; c < COLS; ++c) text += level(r, c) > 127 ? '1' : '0';
        text += '\n';
    }
    return Buffer.from(text, 'latin1');
}

// Runs the engine in dir on imageName to its end (a few iterations); resolves with its
// exit status and console.
function runEngine(dir, imageName) {
    const args = [imageName, '6', '30', '0', '0', '1', '0', '0', '0', '0.05', '0.05', '0.02',
        '0.02', '0.5', '0.007', '0.007', '0.5', '7.9', '0.1', '0.0', '7.0', '3.0'];
    return new Promise((resolve) => {
        const child = spawn('timeout', ['-s', 'KILL', '120', TARNIX, ...args],
            { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
        let said = '';
        child.stdout.on('data', (data) => { said += data; });
        child.stderr.on('data', (data) => { said += data; });
        child.on('error', (error) => resolve({ code: null, said: String(error) }));
        child.on('exit', (code) => resolve({ code, said }));
    });
}

const exists = (file) => access(file).then(() => true, () => false);

test('the page shows the original of every picture format the engine reads',
    { timeout: 300_000 }, async (t) => {
        assert.ok(await exists(TARNIX), `no tarnix at ${TARNIX} (set TARNIX)`);
        const top = await mkdtemp(path.join(tmpdir(), 'brilox-original-'));
        let browser = null;
        let passed = false;
        try {
            browser = await launchChromium(CHROMIUM);
            // The PGM first: the engine's own TIFF, PNG and JPEG of it serve the cases after.
            const made = {};
            const cases = [
                { name: 'PGM', file: 'pic.pgm', bytes: async () => pgm(), copied: true },
                { name: 'PBM', file: 'pic.pbm', bytes: async () => pbm(), copied: true },
                { name: 'PPM', file: 'pic.ppm', bytes: async () => ppm(), copied: true },
                { name: 'TIFF', file: 'pic.tif', bytes: async () => made.tiff, copied: true },
                { name: 'PNG', file: 'pic.png', bytes: async () => made.png, copied: false },
                { name: 'JPEG', file: 'pic.jpg', bytes: async () => made.jpeg, copied: false },
            ];
            for (const c of cases) {
                const dir = path.join(top, c.name);
                await mkdir(dir);
                await writeFile(path.join(dir, c.file), await c.bytes());
                const run = await runEngine(dir, c.file);
                assert.equal(run.code, 0, `${c.name}: the engine ended with ${run.code}:\n${run.said}`);
                if (c.name === 'PGM') {
                    made.tiff = await readFile(path.join(dir, 'best.tif'));
                    made.png = await readFile(path.join(dir, 'original.png'));
                    made.jpeg = await readFile(path.join(dir, 'best.jpg'));
                }
                assert.equal(await exists(path.join(dir, 'original.png')), c.copied,
                    `${c.name}: a PNG copy ${c.copied ? 'is missing' : 'was written'}`);

                const page = await browser.newPage();
                await page.goto(pathToFileURL(path.join(dir, 'vista.htm')).href,
                    { waitUntil: 'load', timeout: 30_000 });
                const original = await page.$eval('img', (img) => ({
                    src: img.getAttribute('src'), complete: img.complete,
                    width: img.naturalWidth, height: img.naturalHeight,
                }));
                await page.close();
                assert.equal(original.src, c.copied ? 'original.png' : c.file, c.name);
                assert.ok(original.complete && original.width === COLS && original.height === ROWS,
                    `${c.name}: the original did not draw: ${JSON.stringify(original)}`);
                t.diagnostic(`${c.name}: ${original.src} drawn at ${original.width} x ${original.height}`);
            }
            passed = true;
        } finally {
            await closeAndClean(browser, top, passed);
        }
    });
