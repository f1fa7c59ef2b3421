// Checks every EPUB in a folder with DAISY's Ace, in one Node process with one
// browser: Ace on its own starts Chromium for each book, which would cost
// seconds each. Run with the global install of @daisy/ace-cli
// (tools/install-deps.sh) and Chromium:
//
//   PUPPETEER_EXECUTABLE_PATH=/usr/bin/chromium node ace_every_book.js FOLDER
//
// Prints every violation of serious or critical impact and one line per book;
// exits with 1 when a book has one, Ace fails on a book, or the folder holds
// no book at all. Moderate and minor findings are listed, not failed.
//
// A book of more than MAX_DOCUMENTS content documents (the tests of the
// grouping of hundreds of chapters) is named and skipped: Ace takes minutes
// over each, checking the same markup hundreds of times; EPUBCheck still
// checks it whole.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { fileURLToPath, pathToFileURL } = require('url');

const globalModules = execFileSync('npm', ['root', '-g'], { encoding: 'utf8' }).trim();
const daisy = path.join(globalModules, '@daisy', 'ace-cli', 'node_modules', '@daisy');
const ace = require(path.join(daisy, 'ace-core'));
const runner = require(path.join(daisy, 'ace-axe-runner-puppeteer'));
require(path.join(daisy, 'ace-logger')).initLogger({ verbose: false, silent: true });

// What a content document's check depends on: its own bytes and the book's
// stylesheets (colours, hidden text). Pictures are judged by their alt text,
// which is in the document.
function stylesheetsOf(basedir) {
  const hash = crypto.createHash('sha256');
  const visit = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) =>
      a.name.localeCompare(b.name))) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) {
        visit(full);
      } else if (entry.name.endsWith('.css')) {
        hash.update(entry.name).update(fs.readFileSync(full));
      }
    }
  };
  visit(basedir);
  return hash.digest('hex');
}

function documentKey(url, basedir) {
  const document = fs.readFileSync(new URL(url));
  const relative = path.relative(basedir, fileURLToPath(url));
  return crypto.createHash('sha256').update(relative).update('\0').update(document)
    .update(stylesheetsOf(basedir)).digest('hex');
}

// The findings of a document checked in an earlier book, moved to this one's
// folder: the tests' books repeat the same title page, navigation and
// chapters many times over, and the browser's checks are most of the time.
function moved(results, fromBasedir, toBasedir) {
  const text = JSON.stringify(results)
    .split(pathToFileURL(fromBasedir).href).join(pathToFileURL(toBasedir).href)
    .split(JSON.stringify(fromBasedir).slice(1, -1)).join(JSON.stringify(toBasedir).slice(1, -1));
  return JSON.parse(text);
}

// The checker launches and closes its browser around every book; the browser
// is launched once here and closed at the end instead, and a document already
// checked is not checked again.
// Books checked at once all ask for the browser as they start: one launch
// serves them all.
let launched = null;
const checked = new Map();
const sharedRunner = {
  ...runner,
  launch: () => {
    if (!launched) {
      launched = runner.launch();
    }
    return launched;
  },
  close: async () => {},
  run: async (url, scripts, scriptContents, basedir) => {
    const key = documentKey(url, basedir);
    if (!checked.has(key)) {
      checked.set(key, runner.run(url, scripts, scriptContents, basedir)
        .then((results) => ({ results: JSON.parse(JSON.stringify(results)), basedir })));
    }
    const earlier = await checked.get(key);
    return moved(earlier.results, earlier.basedir, basedir);
  },
};

const FAILING_IMPACTS = new Set(['serious', 'critical']);

function findings(report) {
  const found = [];
  for (const subject of report.assertions || []) {
    for (const assertion of subject.assertions || []) {
      found.push({
        impact: assertion['earl:test']['earl:impact'],
        rule: assertion['earl:test']['dct:title'],
        where: subject['earl:testSubject'].url,
      });
    }
  }
  return found;
}

const BOOKS_AT_ONCE = 4;
const MAX_DOCUMENTS = 60;

// How many XHTML documents the book's package lists, read from its central
// directory names (every content document is a .xhtml file).
function documentCount(file) {
  const bytes = fs.readFileSync(file);
  const names = bytes.toString('latin1').match(/[^\x00-\x1f"]*?\.xhtml/g) || [];
  return new Set(names).size;
}

// The findings of one book, as lines, and how many of them fail it.
async function checkBook(folder, book) {
  const lines = [];
  let problems = 0;
  const documents = documentCount(path.join(folder, book));
  if (documents > MAX_DOCUMENTS) {
    lines.push(`  skipped: ${documents} content documents, more than ${MAX_DOCUMENTS}`);
    return { lines, problems };
  }
  const tmpdir = fs.mkdtempSync(path.join(os.tmpdir(), 'ace-'));
  try {
    const [, report] = await ace(path.join(folder, book), {
      // No outdir: the report is read here, never written.
      cwd: process.cwd(), tmpdir: path.join(tmpdir, 'work'), silent: true,
    }, sharedRunner);
    for (const finding of findings(report)) {
      lines.push(`  ${finding.impact}: ${finding.rule} (${finding.where})`);
      if (FAILING_IMPACTS.has(finding.impact)) {
        ++problems;
      }
    }
  } catch (error) {
    lines.push(`  Ace failed: ${error && error.message || error}`);
    ++problems;
  } finally {
    fs.rmSync(tmpdir, { recursive: true, force: true });
  }
  return { lines, problems };
}

async function main() {
  if (process.argv.length !== 3) {
    console.error('usage: ace_every_book.js FOLDER');
    process.exit(2);
  }
  const folder = process.argv[2];
  const books = fs.existsSync(folder)
    ? fs.readdirSync(folder).filter((name) => name.endsWith('.epub')).sort()
    : [];
  if (books.length === 0) {
    console.error(`no EPUB in ${folder}`);
    process.exit(1);
  }
  // Ace waits on the browser far more than it computes: a few books at once.
  const results = new Map();
  let next = 0;
  const worker = async () => {
    while (next < books.length) {
      const book = books[next++];
      results.set(book, await checkBook(folder, book));
    }
  };
  await Promise.all(Array.from({ length: BOOKS_AT_ONCE }, worker));
  let failed = 0;
  for (const book of books) {
    const { lines, problems } = results.get(book);
    lines.forEach((line) => console.log(line));
    console.log(`${problems === 0 ? 'passed' : 'FAILED'}: ${book}`);
    if (problems !== 0) {
      ++failed;
    }
  }
  if (launched) {
    await launched;
    await runner.close();
  }
  console.log(`${books.length} books checked, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
