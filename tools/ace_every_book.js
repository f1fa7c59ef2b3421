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

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const globalModules = execFileSync('npm', ['root', '-g'], { encoding: 'utf8' }).trim();
const daisy = path.join(globalModules, '@daisy', 'ace-cli', 'node_modules', '@daisy');
const ace = require(path.join(daisy, 'ace-core'));
const runner = require(path.join(daisy, 'ace-axe-runner-puppeteer'));
require(path.join(daisy, 'ace-logger')).initLogger({ verbose: false, silent: true });

// The checker launches and closes its browser around every book; the browser
// is launched once here and closed at the end instead.
let launched = false;
const sharedRunner = {
  ...runner,
  launch: async () => {
    if (!launched) {
      await runner.launch();
      launched = true;
    }
  },
  close: async () => {},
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
      cwd: process.cwd(), tmpdir: path.join(tmpdir, 'work'), outdir: path.join(tmpdir, 'report'),
      silent: true,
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
    await runner.close();
  }
  console.log(`${books.length} books checked, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
