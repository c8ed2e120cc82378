// The browser version played as on a phone: served on 127.0.0.1 (a free port), opened in
// headless Chromium with touch events on a 390x844 screen at pixel ratio 3. It must show the
// home screen, take the daily reward, start a song with a touch on its start tile, play tiles
// whose notes reach the audio output, end on the result after a loss, and still hold the
// diamonds and the best score after a reload; then "Add a song" on the home screen takes a MIDI
// file, and the run of the imported song starts and is played.
//
//   node tests/web/browser_test.mjs SITE_DIR PLAYWRIGHT_DIR [--screenshots DIR] [--figures]
//
// With --figures it prints the page's load, transfer, frame and latency figures as JSON.
import path from 'node:path';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { serve } from '../../scripts/serve-web.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const [site, playwrightDir] = process.argv.slice(2);
const option = (name) => { const i = process.argv.indexOf(name); return i >= 0 ? process.argv[i + 1] : undefined; };
const screenshots = option('--screenshots');
const wantFigures = process.argv.includes('--figures');
const CHROMIUM = process.env.KEYFALL_CHROMIUM || '/usr/bin/chromium';
// Generous: a shared build machine may be slow to compile the page's WebAssembly.
const STEP_TIMEOUT = 90_000;

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}
if (!site || !fs.existsSync(path.join(site, 'keyfall.wasm'))) fail(`no built page in ${site} (scripts/build-web.sh builds it)`);
if (!fs.existsSync(CHROMIUM)) fail(`no Chromium at ${CHROMIUM} (Debian package chromium; scripts/install-deps.sh installs it)`);
let chromium;
try {
  chromium = createRequire(path.resolve(playwrightDir, 'node_modules', 'x.js'))('playwright-core').chromium;
} catch (error) {
  fail(`playwright-core is not installed in ${playwrightDir}: ${error.message}`);
}

const server = await serve(site);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
const page = await context.newPage();
const log = [];
const waiters = [];
page.on('console', (message) => {
  const line = { text: message.text(), at: Date.now() };
  log.push(line);
  if (process.env.KEYFALL_WEB_TEST_VERBOSE) console.log(`  [page] ${line.text}`);
  for (const waiter of [...waiters]) waiter();
});
page.on('pageerror', (error) => log.push({ text: `page error: ${error.message}`, at: Date.now() }));
let bytes = 0;
page.on('response', async (response) => {
  const length = Number((await response.allHeaders())['content-length'] || 0);
  bytes += length;
});

// The first log line (from `from` on) that contains `text`.
function waitFor(text, from = 0, timeout = STEP_TIMEOUT) {
  return new Promise((resolve, reject) => {
    const check = () => {
      for (let i = from; i < log.length; ++i) {
        if (log[i].text.includes(text)) {
          waiters.splice(waiters.indexOf(check), 1);
          clearTimeout(timer);
          resolve({ index: i, ...log[i] });
          return true;
        }
      }
      return false;
    };
    const timer = setTimeout(() => {
      waiters.splice(waiters.indexOf(check), 1);
      const tail = log.slice(-15).map((l) => `    ${l.text}`).join('\n');
      reject(new Error(`"${text}" did not appear within ${timeout / 1000} s; the page's last lines:\n${tail}`));
    }, timeout);
    waiters.push(check);
    check();
  });
}

// Window pixels (the game's drawing size, device pixels) to the page's CSS pixels.
async function toCss(x, y) {
  return page.evaluate(([px, py]) => {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    return [box.left + px * box.width / canvas.width, box.top + py * box.height / canvas.height];
  }, [x, y]);
}
async function tapAt(x, y) {
  const [cx, cy] = await toCss(x, y);
  await page.touchscreen.tap(cx, cy);
}
// The last place the game reported for a button ("ui button Scene/name X Y").
function buttonPoint(name) {
  for (let i = log.length - 1; i >= 0; --i) {
    const m = log[i].text.match(new RegExp(`ui button ${name} (\\d+) (\\d+)`));
    if (m) return [Number(m[1]), Number(m[2])];
  }
  throw new Error(`the game reported no button ${name}`);
}
async function tap(name, from = 0) {
  await waitFor(`ui button ${name} `, from);
  await new Promise((r) => setTimeout(r, 400));  // its opening animation is over
  await tapAt(...buttonPoint(name));
}
const soundsHeard = () => page.evaluate(() => Module._keyfall_sounds_heard());

const figures = {};
try {
  const started = Date.now();
  await page.goto(`${url}?args=--ui-log`, { waitUntil: 'load', timeout: STEP_TIMEOUT });
  const firstFrame = await waitFor('First frame shown');
  figures.firstFrameMs = firstFrame.at - started;
  const home = await waitFor('ui focused HomeUI #1');
  figures.homeMs = home.at - started;
  figures.bytesBeforeHome = bytes;
  console.log(`home screen after ${figures.homeMs} ms (${(bytes / 1e6).toFixed(2)} MB transferred)`);

  // A new player: the first day's reward is claimed.
  await waitFor('ui focused DailyRewardPopUp #1');
  await tap('DailyRewardPopUp/btnClaimDay1');
  const backHome = await waitFor('ui focused HomeUI #2');
  if (screenshots) await page.screenshot({ path: path.join(screenshots, 'web-home.png') });

  // The first song: its start tile is touched and the run begins.
  await tap('HomeUI/song1', backHome.index);
  await waitFor('ui focused MainGame #1');
  await waitFor('ui start ');
  await new Promise((r) => setTimeout(r, 300));
  const heardBefore = await soundsHeard();
  let point = await page.evaluate(() => Module._keyfall_next_tile_point());
  if (point < 0) fail('the run reports no start tile');
  await tapAt(Math.floor(point / 65536), point % 65536);
  // A few more tiles, each where the game says the next one is.
  let touched = 0;
  const frameTimes = page.evaluate(() => new Promise((resolve) => {
    const times = [];
    let last = performance.now();
    const step = (now) => { times.push(now - last); last = now; if (times.length < 180) requestAnimationFrame(step); else resolve(times); };
    requestAnimationFrame(step);
  }));
  for (let i = 0; i < 40 && touched < 8; ++i) {
    await new Promise((r) => setTimeout(r, 120));
    point = await page.evaluate(() => Module._keyfall_next_tile_point());
    if (point < 0) break;
    await tapAt(Math.floor(point / 65536), point % 65536);
    ++touched;
  }
  if (screenshots) await page.screenshot({ path: path.join(screenshots, 'web-run.png') });
  const times = await frameTimes;
  times.sort((a, b) => a - b);
  figures.runFrames = times.length;
  figures.runFrameMedianMs = Number(times[Math.floor(times.length / 2)].toFixed(1));
  figures.runFrameP95Ms = Number(times[Math.floor(times.length * 0.95)].toFixed(1));
  figures.runFramesOver20Ms = times.filter((t) => t > 20).length;
  await new Promise((r) => setTimeout(r, 500));
  const heard = (await soundsHeard()) - heardBefore;
  console.log(`touched the start tile and ${touched} more; ${heard} sounds reached the audio output`);
  if (heard < 1) fail('no note of the touched tiles reached the audio output');
  figures.touchToSoundMs = Number((await page.evaluate(() => Module._keyfall_touch_to_sound_ms())).toFixed(1));

  // A touch beside the lowest tile loses the run; the continue offer is declined.
  const lost = await waitFor('ui empty ', 0, 20_000).catch(() => null);
  if (lost) {
    const m = log[log.length - 1].text.match(/ui empty (\d+) (\d+)/) || lost.text.match(/ui empty (\d+) (\d+)/);
    for (let i = log.length - 1; i >= 0; --i) {
      const e = log[i].text.match(/ui empty (\d+) (\d+)/);
      if (e) { await tapAt(Number(e[1]), Number(e[2])); break; }
    }
    void m;
  }
  const offer = await waitFor('ui focused ContinuePopup #1');
  await tap('ContinuePopup/btnFinish', offer.index);
  for (;;) {
    const next = await waitFor('ui focused ', offer.index + 1);
    if (log.slice(next.index).some((l) => l.text.includes('ui focused ResultUI'))) break;
    if (log.slice(next.index).some((l) => l.text.includes('ui focused HouseAdCard #1'))) {
      await tap('HouseAdCard/btnClose', next.index);
      break;
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  const result = await waitFor('ui focused ResultUI #1');
  await waitFor('ui button ResultUI/btnReplay ', result.index);
  // The result's saves are written to IndexedDB by the game's own requests: wait for the records,
  // then until every write to IndexedDB that was started has ended.
  for (let i = 0; i < 100 && (await page.evaluate(() => Module._keyfall_best_score())) <= 0; ++i) await new Promise((r) => setTimeout(r, 100));
  await waitFor('keyfall: data saved', offer.index);
  for (let i = 0; i < 300; ++i) {
    const started = log.filter((l) => l.text === 'keyfall: saving data').length;
    const ended = log.filter((l) => l.text === 'keyfall: data saved').length;
    if (started === ended) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const diamonds = await page.evaluate(() => Module._keyfall_diamonds());
  const best = await page.evaluate(() => Module._keyfall_best_score());
  console.log(`result screen: ${diamonds} diamonds, best score ${best}`);
  if (diamonds <= 0) fail(`the claimed reward left ${diamonds} diamonds`);
  if (best <= 0) fail(`the run left a best score of ${best}`);

  // Reload: the same player comes back.
  const mark = log.length;
  await page.reload({ waitUntil: 'load', timeout: STEP_TIMEOUT });
  await waitFor('keyfall: saved data loaded', mark);
  await waitFor('ui focused HomeUI #1', mark);
  await new Promise((r) => setTimeout(r, 1000));
  if (log.slice(mark).some((l) => l.text.includes('ui focused DailyRewardPopUp'))) fail('the reward was offered again after the reload: the claim was not kept');
  const diamondsAfter = await page.evaluate(() => Module._keyfall_diamonds());
  const bestAfter = await page.evaluate(() => Module._keyfall_best_score());
  if (diamondsAfter !== diamonds) fail(`after the reload the profile holds ${diamondsAfter} diamonds, before it ${diamonds}`);
  if (bestAfter !== best) fail(`after the reload the best score is ${bestAfter}, before it ${best}`);
  console.log(`after the reload: ${diamondsAfter} diamonds, best score ${bestAfter}`);

  // "Add a song": shown on the home screen only; a picked MIDI file (a name with folder and
  // leading-dot parts, which the page must not follow) is imported and its run starts at once.
  await page.waitForSelector('#add-song.shown', { state: 'visible', timeout: STEP_TIMEOUT })
    .catch(() => { throw new Error('the home screen shows no "Add a song" control'); });
  if (screenshots) await page.screenshot({ path: path.join(screenshots, 'web-add-song.png') });
  // The game takes only a plain name of a file in the picked folder.
  for (const name of ['../resources/content/S1.mid', 'no-such-file.mid', '..']) {
    if (await page.evaluate((n) => Module.ccall('keyfall_file_picked', 'number', ['string'], [n]), name)) fail(`the game took the picked name ${name}`);
  }
  const picked = log.length;
  const song = path.join(root, 'resources', 'content', 'S3.mid');
  await page.setInputFiles('#add-song-file', { name: '..\\My_Picked:Tune.mid', mimeType: 'audio/midi', buffer: fs.readFileSync(song) });
  await waitFor('keyfall: picked _My_Picked_Tune.mid', picked, 20_000);
  await waitFor('File dropped: /keyfall-picked/_My_Picked_Tune.mid', picked, 20_000);
  const added = await waitFor('My song added: ', picked);
  await waitFor('ui focused MainGame #', picked);
  await waitFor('ui start ', picked);
  if (await page.isVisible('#add-song')) fail('"Add a song" still covers the run');
  await new Promise((r) => setTimeout(r, 300));
  const heardBeforePick = await soundsHeard();
  point = await page.evaluate(() => Module._keyfall_next_tile_point());
  if (point < 0) fail('the picked song\'s run reports no start tile');
  await tapAt(Math.floor(point / 65536), point % 65536);
  for (let i = 0; i < 20 && (await soundsHeard()) <= heardBeforePick; ++i) await new Promise((r) => setTimeout(r, 100));
  if ((await soundsHeard()) <= heardBeforePick) fail('the start tile of the picked song was not heard');
  console.log(`picked a file: ${added.text.slice(added.text.indexOf('My song added: '))}; its run started and was heard`);
  if (wantFigures) {
    console.log(JSON.stringify(figures));
    // The one figure with a fixed goal: what a phone downloads before it can play.
    if (figures.bytesBeforeHome >= 10e6) fail(`${(figures.bytesBeforeHome / 1e6).toFixed(2)} MB transferred before the home screen (goal: under 10 MB)`);
  }
  console.log('PASS: home, daily reward, start tile, tiles heard, loss, result, reload keeps diamonds and best score, a picked file plays');
} catch (error) {
  fail(error.message);
} finally {
  await browser.close();
  server.close();
}
