// A study's report page in a real browser.
//
// Runs a tiny study with tarnix-study (two settings, three replicates of a short run on
// each of the two sample pictures, every run keeping its best picture) in a fresh
// temporary directory, writes its report,
// opens report.html in Chromium and checks that:
//   - the page loads, says the study is complete and shows its tables (per picture the
//     summary with one row per setting and the three baselines, the evaluations to each
//     target and the comparison with the best; the Friedman test across the pictures,
//     with the warning that two pictures can never give a significant result) with their
//     accented texts, and nothing makes the page scroll sideways;
//   - every image on the page loads: the plots drawn by gnuplot (at their full size,
//     named after the picture's file) and the pictures of the median runs beside the
//     original and the reference;
//   - no request fails (the page needs nothing beside its folder).
//
// Configuration (CTest sets the first two):
//   TARNIX_STUDY    path of the tarnix-study program  (default: <repo>/build/bin/tarnix-study)
//   TARNIX_SAMPLES  folder of the study's pictures    (default: <repo>/samples)
//   CHROMIUM        the browser                       (default: /usr/bin/chromium)
//   KEEP_RUN_DIR=1  keep the temporary study directory even when the test passes

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, copyFile, rm, access, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchChromium, within } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');

const TARNIX_STUDY = process.env.TARNIX_STUDY || path.join(repo, 'build', 'bin', 'tarnix-study');
const SAMPLES = process.env.TARNIX_SAMPLES || path.join(repo, 'samples');
const PICTURES = ['prueba.jpg', 'camera-256.jpg'];
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

const SETTINGS = ['p_mut=0.007/0.007', 'p_mut=0.05/0.05'];
const REPLICATES = 3;
// Upper bounds, never expectations.
const COMMAND_LIMIT_S = 300;  // each tarnix-study command is killed after this
const TEST_LIMIT_MS = 700_000;

const exists = (file) => access(file).then(() => true, () => false);

// Runs tarnix-study with `args` in `dir`; resolves to its exit and what it printed.
function study(dir, args) {
    return new Promise((resolve) => {
        const child = spawn('timeout', ['-s', 'KILL', String(COMMAND_LIMIT_S), TARNIX_STUDY, ...args],
            { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
        let output = '';
        child.stdout.on('data', (chunk) => { output += chunk; });
        child.stderr.on('data', (chunk) => { output += chunk; });
        child.on('error', (error) => resolve({ code: null, error, output }));
        child.on('close', (code, signal) => resolve({ code, signal, output }));
    });
}

test('the report page of a finished study shows its tables and every image',
    { timeout: TEST_LIMIT_MS }, async (t) => {
        assert.ok(await exists(TARNIX_STUDY), `no tarnix-study at ${TARNIX_STUDY} (set TARNIX_STUDY)`);
        const top = await mkdtemp(path.join(tmpdir(), 'brilox-report-'));
        for (const picture of PICTURES) {
            const sample = path.join(SAMPLES, picture);
            assert.ok(await exists(sample), `no sample at ${sample} (set TARNIX_SAMPLES)`);
            await copyFile(sample, path.join(top, picture));
        }
        await writeFile(path.join(top, 'tiny.toml'), [
            `pictures = [${PICTURES.map((p) => `"${p}"`).join(', ')}]`,
            `replicates = ${REPLICATES}`,
            'seed = 7',
            '[base]',
            'max_iter = 2000',
            'tolerated_error = 0',
            '[sweep]',
            'p_mut = [[0.007, 0.007], [0.05, 0.05]]',
            '',
        ].join('\n'));
        const dir = path.join(top, 'tiny');

        let browser = null;
        let passed = false;
        try {
            const run = await study(top, ['run', 'tiny.toml', '-j', '2', '--keep-best']);
            assert.equal(run.error, undefined, `tarnix-study could not start: ${run.error}`);
            assert.equal(run.code, 0, `tarnix-study run failed:\n${run.output}`);
            const report = await study(top, ['report', 'tiny']);
            assert.equal(report.code, 0, `tarnix-study report failed:\n${report.output}`);
            for (const line of report.output.trim().split('\n')) t.diagnostic(line);

            browser = await launchChromium(CHROMIUM);
            const page = await browser.newPage();
            const failures = [];
            page.on('requestfailed', (request) => {
                failures.push({ url: request.url(), error: request.failure()?.errorText });
            });
            page.on('pageerror', (error) => failures.push({ url: page.url(), error: String(error) }));
            await page.goto(pathToFileURL(path.join(dir, 'report.html')).href,
                { waitUntil: 'load', timeout: 30_000 });

            // (1) The page and its state.
            assert.equal(await page.title(), 'Informe del estudio tiny');
            const text = await page.evaluate(() => document.body.innerText);
            assert.match(await page.textContent('#estado'),
                new RegExp(`Estudio completo: ${PICTURES.length * SETTINGS.length * REPLICATES} ejecuciones`));
            for (const phrase of ['Resumen por imagen y ajuste', 'Estadística', 'Gráficos',
                'Imágenes', 'Mejor ajuste', 'Iteraciones hasta la tolerancia',
                'Error de la última iteración', 'Menor error alcanzado', 'Evaluaciones',
                'CPU (s)', 'Evaluaciones hasta un error objetivo', 'Referencia',
                'Mediana 3×3', 'Gaussiana σ = 1', 'Entre imágenes: prueba de Friedman', 'p exacta',
                ...PICTURES]) {
                assert.ok(text.includes(phrase), `the page does not show "${phrase}":\n${text}`);
            }
            assert.ok(!text.includes('\uFFFD') && !/Ã|Â/.test(text), `mojibake in the page:\n${text}`);

            // (2) The tables, per picture: the summary has a row per setting, each with its
            // runs, the best in bold; the other setting is compared with the best. Across the
            // pictures, the Friedman test ranks both settings.
            // Rows of the settings; the baselines' rows apart.
            const rowsOf = (selector) => page.$$eval(selector, (tables) => tables.map(
                (table) => Array.from(table.rows).filter((row) => !row.classList.contains('baseline'))
                    .map((row) => Array.from(row.cells, (cell) => cell.innerText.trim()))));
            const summaries = await rowsOf('table.summary');
            assert.equal(summaries.length, PICTURES.length, JSON.stringify(summaries));
            assert.equal(await page.$$eval('table.summary tr.baseline', (rows) => rows.length),
                3 * PICTURES.length, 'the reference and two filters under each summary');
            for (const summary of summaries) {
                assert.equal(summary.length, 1 + SETTINGS.length, JSON.stringify(summary));
                assert.deepEqual(summary.slice(1).map((row) => row[0]).sort(), [...SETTINGS].sort());
                for (const row of summary.slice(1)) {
                    assert.equal(row[1], `${REPLICATES} de ${REPLICATES}`);  // none failed
                    for (const cell of row.slice(2, 4)) {  // both errors, with the median's interval
                        assert.match(cell, /^[0-9.e+-]+\s+\([0-9.e+-]+–[0-9.e+-]+\)\s+IC: [0-9.e+-]+–[0-9.e+-]+$/,
                            `error cell: ${cell}`);
                    }
                }
            }
            assert.equal(await page.$$eval('table.summary tr.best', (rows) => rows.length),
                PICTURES.length);
            const comparisons = await rowsOf('table.statistics');
            assert.deepEqual(comparisons.map((table) => table.length),
                PICTURES.map(() => SETTINGS.length), 'one comparison under each header');
            const friedman = await rowsOf('table.friedman');
            assert.equal(friedman.length, 1);
            assert.deepEqual(friedman[0].slice(1).map((row) => row[0]).sort(), [...SETTINGS].sort());
            // Two pictures of two settings: the least p there can be is 1/2.
            assert.match(await page.textContent('#friedman-aviso'),
                /ninguna diferencia puede ser significativa: la menor p posible es 0\.5 /);
            // Evaluations to each target: per picture a row per setting, each cell the
            // expected running time (or ∞) and how many of the runs reached the target.
            const targets = await rowsOf('table.fixed-target');
            assert.equal(targets.length, PICTURES.length, JSON.stringify(targets));
            for (const table of targets) {
                assert.equal(table.length, 1 + SETTINGS.length, JSON.stringify(table));
                for (const row of table.slice(1)) {
                    assert.ok(row.length > 1, JSON.stringify(row));
                    for (const cell of row.slice(1)) {
                        assert.match(cell, new RegExp(`^([0-9.e+-]+|∞) [0-${REPLICATES}]/${REPLICATES}\\s`), cell);
                    }
                }
            }
            // Wide tables scroll in their own box; the page itself never sideways.
            assert.ok(await page.evaluate(() =>
                document.documentElement.scrollWidth <= document.documentElement.clientWidth),
                'the page scrolls sideways');

            // (3) Every image loads: per picture five plots, the original and the
            // reference, and the best picture each setting's median run kept. The plots
            // are drawn at their full size and named after the picture's file alone.
            const images = await page.$$eval('img', (all) => all.map((img) => ({
                src: img.getAttribute('src'), complete: img.complete, width: img.naturalWidth,
                height: img.naturalHeight, alt: img.getAttribute('alt'),
            })));
            const sources = images.map((img) => img.src);
            const plots = images.filter((img) => img.src.startsWith('plots/'));
            // Before them, the pictures all at once: the running times over every picture
            // and, after the Friedman test, the critical-difference diagram.
            const together = ['plots/ecdf-rt-all.png', 'plots/cd-diagram.png'];
            assert.deepEqual(plots.slice(0, 2).map((img) => img.src), together, JSON.stringify(sources));
            assert.deepEqual(plots.slice(0, 2).map((img) => [img.width, img.height]), [[800, 560], [800, 300]]);
            plots.splice(0, 2);
            assert.equal(plots.length, 5 * PICTURES.length, JSON.stringify(sources));
            for (const plot of plots) {
                assert.deepEqual([plot.width, plot.height], [800, 560], plot.src);
                assert.ok(PICTURES.some((picture) => plot.alt.startsWith(`${picture}: `)), plot.alt);
            }
            assert.equal(plots.filter((img) => img.src.startsWith('plots/ecdf-rt-')).length,
                PICTURES.length, 'the ECDF of running times of each picture');
            assert.equal(sources.filter((src) => src.startsWith('pictures/')).length,
                2 * PICTURES.length, JSON.stringify(sources));
            assert.equal(sources.filter((src) => /^runs\/[0-9a-f]{12}\.png$/.test(src)).length,
                SETTINGS.length * PICTURES.length, JSON.stringify(sources));
            for (const img of images) {
                assert.ok(img.complete && img.width > 0, `image ${img.src} did not load`);
            }
            assert.deepEqual(failures, [], `requests failed: ${JSON.stringify(failures)}`);
            passed = true;
        } finally {
            if (browser) await within(browser.close(), 10_000);
            if (passed && !process.env.KEEP_RUN_DIR) {
                await rm(top, { recursive: true, force: true });
            } else {
                console.log(`study directory kept: ${top}`);
            }
        }
    });
