// run_bench: converts generated manuscripts of several sizes and prints what it
// costs, next to the floor that no converter writing a Deflate package can beat
// by much.
//
//   run_bench --converter PATH --batch PATH --generator PATH --template PATH
//             --stylesheet PATH --work DIR [--runs N] [--sizes 100000,1000000,5000000]
//
// For each size: the manuscript is generated into DIR; the command-line
// converter is run once to warm the caches and then N times, each a fresh
// process, for the wall time (median) and the peak resident memory (the largest
// ru_maxrss of the runs); so is the batch converter, for the Word document alone
// and for both books of the manuscript; the engine is called N times in this
// process with a ConversionPhases for the time of each step (medians); the
// floor is measured N times: reading the manuscript, deflating the output's
// word/document.xml at level 6 with zlib, and writing the compressed bytes to a
// file. The EPUB of the same book is made N times in this process too, next to
// the whole in-process DOCX conversion.
//
// With --hostile it reads instead the hostile inputs (see hostile_main).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "book_model/book.hpp"
#include "book_model/manuscript.hpp"
#include "convert_to_vertical_docx/conversion.hpp"
#include "docx_reader/docx_reader.hpp"
#include "docx_writer/docx_writer.hpp"
#include "epub_writer/epub_writer.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"
#include "foundation/zip_archive.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using convert_to_vertical_docx::ConversionPhases;

struct Options {
  fs::path converter;
  fs::path batch;
  fs::path generator;
  fs::path template_path;
  fs::path stylesheet;
  fs::path work;
  int runs = 5;
  std::vector<std::size_t> sizes{100'000, 1'000'000, 5'000'000};
};

[[noreturn]] void usage() {
  std::cerr << "usage: run_bench --converter PATH --batch PATH --generator PATH --template PATH\n"
               "                 --stylesheet PATH --work DIR\n"
               "                 [--runs N] [--sizes 100000,1000000,5000000]\n";
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) {
      usage();
    }
    const std::string value = argv[++i];
    if (name == "--converter") {
      options.converter = value;
    } else if (name == "--batch") {
      options.batch = value;
    } else if (name == "--generator") {
      options.generator = value;
    } else if (name == "--template") {
      options.template_path = value;
    } else if (name == "--stylesheet") {
      options.stylesheet = value;
    } else if (name == "--work") {
      options.work = value;
    } else if (name == "--runs") {
      options.runs = std::stoi(value);
    } else if (name == "--sizes") {
      options.sizes.clear();
      std::stringstream list(value);
      for (std::string size; std::getline(list, size, ',');) {
        options.sizes.push_back(std::stoul(size));
      }
    } else {
      usage();
    }
  }
  if (options.converter.empty() || options.batch.empty() || options.generator.empty() ||
      options.template_path.empty() || options.stylesheet.empty() || options.work.empty() ||
      options.runs < 1 || options.sizes.empty()) {
    usage();
  }
  return options;
}

struct ProcessRun {
  Seconds wall{};
  long max_rss_kib = 0;
  std::string out;
};

// Runs `program` with its standard output captured in `out_file`, and reports
// its wall time and peak resident memory (from wait4, for that child alone).
// With `quiet`, its standard error goes to /dev/null: the warnings of a
// hostile input run to hundreds of thousands of lines.
ProcessRun run_process(const fs::path& program, const std::vector<std::string>& arguments,
                       const fs::path& out_file, bool quiet = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);

  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, texts[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + texts[0] + ": " + std::strerror(spawned));
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("wait4 failed: " + std::string(std::strerror(errno)));
    }
  }
  ProcessRun run;
  run.wall = Clock::now() - start;
  run.max_rss_kib = usage.ru_maxrss;
  run.out = foundation::read_file(out_file, 1 << 20);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(texts[0] + " failed (status " + std::to_string(status) + "):\n" +
                             run.out);
  }
  return run;
}

struct DeflaterEnd {
  void operator()(z_stream* stream) const noexcept { deflateEnd(stream); }
};

// Raw Deflate at level 6, as a ZIP entry stores it.
std::string deflate_level_6(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  const std::unique_ptr<z_stream, DeflaterEnd> owner(&stream);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(stream.total_out);
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double seconds_of(std::chrono::nanoseconds duration) {
  return std::chrono::duration_cast<Seconds>(duration).count();
}

struct SizeFigures {
  std::size_t chars = 0;
  std::string paragraphs;
  std::uintmax_t manuscript_bytes = 0;
  std::uintmax_t output_bytes = 0;
  std::size_t document_xml_bytes = 0;
  double median_wall = 0;
  double fastest_wall = 0;
  double peak_rss_mib = 0;
  double floor = 0;
  double read_and_parse = 0, build = 0, package = 0, write = 0;
  double docx_in_process = 0;  // the whole convert_book_to_docx call
  double epub_in_process = 0;  // reading the book and making its EPUB
  // vertical_book, each a process of its own: the Word document alone, and both books.
  double batch_docx_wall = 0, batch_both_wall = 0;
  double batch_docx_rss_mib = 0, batch_both_rss_mib = 0;
  std::uintmax_t epub_bytes = 0;
  // The engine in a process of its own, notation off and on.
  double notation_off_wall = 0, notation_on_wall = 0;
  double notation_off_rss_mib = 0, notation_on_rss_mib = 0;
  // Reading the book in this process: the manuscript with notation, and the
  // same book written in the Aozora annotations.
  double marks_reading = 0, aozora_reading = 0;
  std::uintmax_t aozora_bytes = 0;
  // The book with notation as a Word document, in this process: writing it
  // (template, book, package) and reading the package back into a book.
  double word_writing = 0, word_reading = 0;
  std::uintmax_t word_bytes = 0;
};

// The code points of `text`, each as its UTF-8 bytes.
std::vector<std::string_view> code_points(std::string_view text) {
  std::vector<std::string_view> points;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    points.push_back(text.substr(at, length));
    at += length;
  }
  return points;
}

// A paragraph with emphasis on a few characters, as the library's texts carry
// it (one paragraph in seven in 吾輩は猫である).
std::string annotated_paragraph(std::string_view text, std::size_t number) {
  const std::vector<std::string_view> points = code_points(text);
  if (points.size() < 12 || number % 7 != 0) {
    return std::string(text);
  }
  const std::size_t cut = points.size() / 2;
  std::string out;
  std::string named;
  for (std::size_t index = 0; index < points.size(); ++index) {
    out += points[index];
    if (index + 3 >= cut && index < cut) {
      named += points[index];
    }
    if (index + 1 == cut) {
      out += "［＃「" + named + "」に傍点］";
    }
  }
  return out;
}

// The generated manuscript rewritten in the Aozora layout and annotations:
// headings by annotation, lists indented, every fifth paragraph in an
// indented block, bold by annotation, a closing source note.
std::string as_aozora(std::string_view manuscript) {
  std::string out;
  std::size_t paragraph = 0;
  bool first = true;
  std::size_t start = 0;
  while (start < manuscript.size()) {
    std::size_t end = manuscript.find('\n', start);
    if (end == std::string_view::npos) {
      end = manuscript.size();
    }
    std::string line(manuscript.substr(start, end - start));
    start = end + 1;
    // **bold** becomes the same text with a bold annotation after it.
    for (std::size_t open = line.find("**"); open != std::string::npos; open = line.find("**")) {
      const std::size_t close = line.find("**", open + 2);
      if (close == std::string::npos) {
        line.erase(open, 2);
        break;
      }
      const std::string bold = line.substr(open + 2, close - open - 2);
      line.replace(open, close + 2 - open, bold + "［＃「" + bold + "」は太字］");
    }
    const auto heading = [&](std::size_t marks, std::string_view kind, std::string_view indent) {
      const std::string text = line.substr(marks + 1);
      return "［＃" + std::string(indent) + "字下げ］" + text + "［＃「" + text + "」は" +
             std::string(kind) + "］\n";
    };
    if (first && line.starts_with("# ")) {
      out += line.substr(2) + "\n";
      continue;
    }
    if (first && line.starts_with("### ")) {
      out += line.substr(4) + "\n作者\n\n";
      first = false;
      continue;
    }
    first = false;
    if (line.starts_with("# ")) {
      out += "［＃改ページ］\n" + heading(1, "大見出し", "３");
    } else if (line.starts_with("## ")) {
      out += heading(2, "中見出し", "５");
    } else if (line.starts_with("### ")) {
      out += heading(3, "小見出し", "７");
    } else if (line == "---") {
      out += "\n";
    } else if (line.starts_with("- ")) {
      out += "［＃２字下げ］" + line.substr(2) + "\n";
    } else if (!line.empty()) {
      ++paragraph;
      const std::string text = annotated_paragraph(line, paragraph);
      out += paragraph % 5 == 0 ? "［＃ここから２字下げ］\n" + text + "\n［＃ここで字下げ終わり］\n"
                                : text + "\n";
    }
  }
  return out + "\n\n底本：「作品」出版社\n　　　2026年発行\n";
}

// The median time of reading `text` into a book `runs` times, after a warm-up.
double reading_time(const std::string& text, const book_model::ReadOptions& options, int runs) {
  std::vector<double> times;
  for (int run = 0; run <= runs; ++run) {
    const auto start = Clock::now();
    const book_model::Book book = book_model::read_manuscript_book(text, options);
    const Seconds took = Clock::now() - start;
    if (book.blocks.empty()) {
      throw std::runtime_error("a book without text was read");
    }
    if (run > 0) {
      times.push_back(took.count());
    }
  }
  return median(times);
}

// Writes `book` as a Word document and reads the document back, each timed
// apart in this process.
void word_round_trip(const book_model::Book& book, const fs::path& template_path, int runs,
                     SizeFigures& figures) {
  std::vector<double> writing;
  std::vector<double> reading;
  std::string bytes;
  for (int run = 0; run <= runs; ++run) {
    const auto start = Clock::now();
    bytes = docx_writer::make_docx(template_path, book, docx_writer::DocxOptions{}).bytes;
    const Seconds took = Clock::now() - start;
    if (run > 0) {
      writing.push_back(took.count());
    }
  }
  book_model::ReadOptions options;
  options.format = book_model::ManuscriptFormat::docx;
  for (int run = 0; run <= runs; ++run) {
    const auto start = Clock::now();
    const book_model::Book read = docx_reader::read_docx_book(bytes, options);
    const Seconds took = Clock::now() - start;
    if (read.blocks.size() != book.blocks.size()) {
      throw std::runtime_error("the Word document read back holds other blocks");
    }
    if (run > 0) {
      reading.push_back(took.count());
    }
  }
  figures.word_writing = median(writing);
  figures.word_reading = median(reading);
  figures.word_bytes = bytes.size();
}

// Converts once in this process, for the notation figures: `--convert-once
// TEMPLATE BOOK OUTPUT on|off`.
int convert_once(char** argv) {
  convert_to_vertical_docx::ConversionOptions options;
  options.notation = std::string(argv[5]) == "on";
  convert_to_vertical_docx::convert_book_to_docx(argv[2], argv[3], argv[4], options);
  return 0;
}

// The value after "paragraphs: " in the converter's report.
std::string paragraphs_reported(const std::string& report) {
  const std::string mark = "paragraphs: ";
  const auto at = report.find(mark);
  if (at == std::string::npos) {
    throw std::runtime_error("the converter printed no paragraph count:\n" + report);
  }
  const auto end = report.find(' ', at + mark.size());
  return report.substr(at + mark.size(), end - at - mark.size());
}

SizeFigures measure(const Options& options, std::size_t chars) {
  SizeFigures figures;
  figures.chars = chars;
  const fs::path book = options.work / ("book_" + std::to_string(chars) + ".md");
  const fs::path output = options.work / ("book_" + std::to_string(chars) + ".docx");
  const fs::path phases_output = options.work / ("book_" + std::to_string(chars) + "_phases.docx");
  const fs::path floor_output = options.work / ("floor_" + std::to_string(chars) + ".deflate");
  const fs::path report = options.work / "converter_report.txt";

  run_process(options.generator, {std::to_string(chars), book.string()}, report);
  figures.manuscript_bytes = fs::file_size(book);
  const std::vector<std::string> arguments{options.template_path.string(), book.string(),
                                           output.string()};

  run_process(options.converter, arguments, report);  // warm-up
  std::vector<double> walls;
  long peak_rss_kib = 0;
  for (int run = 0; run < options.runs; ++run) {
    const ProcessRun result = run_process(options.converter, arguments, report);
    walls.push_back(result.wall.count());
    peak_rss_kib = std::max(peak_rss_kib, result.max_rss_kib);
    figures.paragraphs = paragraphs_reported(result.out);
  }
  figures.median_wall = median(walls);
  figures.fastest_wall = *std::min_element(walls.begin(), walls.end());
  figures.peak_rss_mib = static_cast<double>(peak_rss_kib) / 1024.0;
  figures.output_bytes = fs::file_size(output);

  std::vector<double> read_and_parse, build, package, write, docx_calls;
  for (int run = 0; run <= options.runs; ++run) {
    ConversionPhases phases;
    const auto start = Clock::now();
    convert_to_vertical_docx::convert_book_to_docx(options.template_path, book, phases_output,
                                                   &phases);
    const Seconds took = Clock::now() - start;
    if (run == 0) {
      continue;  // warm-up
    }
    docx_calls.push_back(took.count());
    read_and_parse.push_back(seconds_of(phases.read_and_parse));
    build.push_back(seconds_of(phases.build));
    package.push_back(seconds_of(phases.package));
    write.push_back(seconds_of(phases.write));
  }
  figures.read_and_parse = median(read_and_parse);
  figures.build = median(build);
  figures.package = median(package);
  figures.write = median(write);
  figures.docx_in_process = median(docx_calls);

  epub_writer::EpubOptions epub_options;
  epub_options.stylesheet = options.stylesheet;
  epub_options.modified = std::chrono::sys_seconds{};
  std::vector<double> epub_calls;
  for (int run = 0; run <= options.runs; ++run) {
    const auto start = Clock::now();
    const book_model::Book read = book_model::read_book(book_model::read_manuscript(book));
    figures.epub_bytes = epub_writer::make_epub(read, epub_options).bytes.size();
    const Seconds took = Clock::now() - start;
    if (run > 0) {
      epub_calls.push_back(took.count());
    }
  }
  figures.epub_in_process = median(epub_calls);

  const std::string marks_text = book_model::read_manuscript(book);
  const std::string aozora_text = as_aozora(marks_text);
  figures.aozora_bytes = aozora_text.size();
  book_model::ReadOptions with_notation;
  with_notation.notation = true;
  figures.marks_reading = reading_time(marks_text, with_notation, options.runs);
  book_model::ReadOptions aozora;
  aozora.format = book_model::ManuscriptFormat::aozora;
  figures.aozora_reading = reading_time(aozora_text, aozora, options.runs);
  word_round_trip(book_model::read_manuscript_book(marks_text, with_notation),
                  options.template_path, options.runs, figures);

  // The batch converter beside a copy of the manuscript, its books removed
  // before each run so that every run writes the plain names.
  const fs::path batch_folder = options.work / ("batch_" + std::to_string(chars));
  fs::create_directories(batch_folder);
  const fs::path batch_book = batch_folder / "book.md";
  fs::copy_file(book, batch_book, fs::copy_options::overwrite_existing);
  for (const bool both : {false, true}) {
    const std::vector<std::string> batch_arguments{
        "--format",         both ? "both" : "docx",
        "--template",       options.template_path.string(),
        "--stylesheet",     options.stylesheet.string(),
        batch_book.string()};
    std::vector<double> times;
    long rss_kib = 0;
    for (int run = 0; run <= options.runs; ++run) {
      fs::remove(batch_folder / "book.docx");
      fs::remove(batch_folder / "book.epub");
      const ProcessRun result = run_process(options.batch, batch_arguments, report);
      if (run > 0) {
        times.push_back(result.wall.count());
        rss_kib = std::max(rss_kib, result.max_rss_kib);
      }
    }
    (both ? figures.batch_both_wall : figures.batch_docx_wall) = median(times);
    (both ? figures.batch_both_rss_mib : figures.batch_docx_rss_mib) =
        static_cast<double>(rss_kib) / 1024.0;
  }

  const foundation::ZipReader docx = foundation::ZipReader::open(output);
  const foundation::ZipEntry* entry = docx.find("word/document.xml");
  if (entry == nullptr) {
    throw std::runtime_error("the output has no word/document.xml");
  }
  const std::string document_xml = docx.read(*entry);
  figures.document_xml_bytes = document_xml.size();
  std::vector<double> floors;
  for (int run = 0; run <= options.runs; ++run) {
    const auto start = Clock::now();
    const std::string manuscript =
        foundation::read_file(book, std::numeric_limits<std::uintmax_t>::max());
    const std::string compressed = deflate_level_6(document_xml);
    foundation::write_file(floor_output, compressed);
    const Seconds took = Clock::now() - start;
    if (run > 0) {
      floors.push_back(took.count());
    }
  }
  figures.floor = median(floors);

  for (const bool notation : {false, true}) {
    const std::vector<std::string> once{"--convert-once", options.template_path.string(),
                                        book.string(), output.string(), notation ? "on" : "off"};
    const fs::path self = foundation::executable_path();
    run_process(self, once, report);  // warm-up
    std::vector<double> times;
    long rss_kib = 0;
    for (int run = 0; run < options.runs; ++run) {
      const ProcessRun result = run_process(self, once, report);
      times.push_back(result.wall.count());
      rss_kib = std::max(rss_kib, result.max_rss_kib);
    }
    (notation ? figures.notation_on_wall : figures.notation_off_wall) = median(times);
    (notation ? figures.notation_on_rss_mib : figures.notation_off_rss_mib) =
        static_cast<double>(rss_kib) / 1024.0;
  }
  return figures;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string with_separators(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      text += ',';
    }
    text += digits[i];
  }
  return text;
}

void print_tables(const std::vector<SizeFigures>& all, int runs) {
  std::cout
      << "\nMedians of " << runs << " runs after a warm-up; memory is the largest peak RSS."
      << "\n\n| chars | paragraphs | median time | fastest | peak RSS | floor | ratio to floor |"
         "\n|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const SizeFigures& f : all) {
    std::cout << "| " << with_separators(f.chars) << " | " << f.paragraphs << " | "
              << fixed(f.median_wall, 3) << " s | " << fixed(f.fastest_wall, 3) << " s | "
              << fixed(f.peak_rss_mib, 1) << " MiB | " << fixed(f.floor, 3) << " s | "
              << fixed(f.median_wall / f.floor, 2) << "× |\n";
  }
  std::cout << "\nPhases inside the engine (medians, seconds):\n\n"
               "| chars | read and parse | build | package | write |"
               "\n|---:|---:|---:|---:|---:|\n";
  for (const SizeFigures& f : all) {
    std::cout << "| " << with_separators(f.chars) << " | " << fixed(f.read_and_parse, 3) << " | "
              << fixed(f.build, 3) << " | " << fixed(f.package, 3) << " | " << fixed(f.write, 3)
              << " |\n";
  }
  std::cout << "\nvertical_book, each run a process of its own: the Word document alone and "
               "both books (medians):\n\n| chars | docx | both | both / docx | peak RSS docx |"
               " peak RSS both |\n|---:|---:|---:|---:|---:|---:|\n";
  for (const SizeFigures& f : all) {
    std::cout << "| " << with_separators(f.chars) << " | " << fixed(f.batch_docx_wall, 3) << " s | "
              << fixed(f.batch_both_wall, 3) << " s | "
              << fixed(f.batch_both_wall / f.batch_docx_wall, 2) << "× | "
              << fixed(f.batch_docx_rss_mib, 1) << " MiB | " << fixed(f.batch_both_rss_mib, 1)
              << " MiB |\n";
  }
  std::cout << "\nNotation (ruby, emphasis, upright) off and on, the engine in a process of "
               "its own:\n\n| chars | off | on | on / off | peak RSS off | peak RSS on |"
               "\n|---:|---:|---:|---:|---:|---:|\n";
  for (const SizeFigures& f : all) {
    std::cout << "| " << with_separators(f.chars) << " | " << fixed(f.notation_off_wall, 3)
              << " s | " << fixed(f.notation_on_wall, 3) << " s | "
              << fixed(f.notation_on_wall / f.notation_off_wall, 2) << "× | "
              << fixed(f.notation_off_rss_mib, 1) << " MiB | " << fixed(f.notation_on_rss_mib, 1)
              << " MiB |\n";
  }
  std::cout << "\nEPUB next to DOCX, each from the manuscript in this process "
               "(medians, seconds):\n\n| chars | DOCX | EPUB | EPUB / DOCX |"
               "\n|---:|---:|---:|---:|\n";
  for (const SizeFigures& f : all) {
    std::cout << "| " << with_separators(f.chars) << " | " << fixed(f.docx_in_process, 3) << " | "
              << fixed(f.epub_in_process, 3) << " | "
              << fixed(f.epub_in_process / f.docx_in_process, 2) << "× |\n";
  }
  std::cout << "\nReading the book in this process (medians, seconds): the manuscript with "
               "notation, and the same book in the Aozora annotations (headings, indents, "
               "indented blocks, emphasis, bold):\n\n| chars | heading marks, notation | Aozora | "
               "Aozora bytes | Aozora / marks |\n|---:|---:|---:|---:|---:|\n";
  for (const SizeFigures& f : all) {
    std::cout << "| " << with_separators(f.chars) << " | " << fixed(f.marks_reading, 3) << " | "
              << fixed(f.aozora_reading, 3) << " | " << with_separators(f.aozora_bytes) << " | "
              << fixed(f.aozora_reading / f.marks_reading, 2) << "× |\n";
  }
  std::cout << "\nA Word manuscript in this process (medians, seconds): the book with notation "
               "written as a Word document, and that document read back into a book:\n\n"
               "| chars | writing | reading | document bytes | reading / writing |\n"
               "|---:|---:|---:|---:|---:|\n";
  for (const SizeFigures& f : all) {
    std::cout << "| " << with_separators(f.chars) << " | " << fixed(f.word_writing, 3) << " | "
              << fixed(f.word_reading, 3) << " | " << with_separators(f.word_bytes) << " | "
              << fixed(f.word_reading / f.word_writing, 2) << "× |\n";
  }
  std::cout << "\nSizes (bytes):\n\n| chars | manuscript | word/document.xml | output | EPUB |"
               "\n|---:|---:|---:|---:|---:|\n";
  for (const SizeFigures& f : all) {
    std::cout << "| " << with_separators(f.chars) << " | " << with_separators(f.manuscript_bytes)
              << " | " << with_separators(f.document_xml_bytes) << " | "
              << with_separators(f.output_bytes) << " | " << with_separators(f.epub_bytes)
              << " |\n";
  }
}

void print_targets(const std::vector<SizeFigures>& all) {
  const auto find = [&](std::size_t chars) -> const SizeFigures* {
    for (const SizeFigures& f : all) {
      if (f.chars == chars) {
        return &f;
      }
    }
    return nullptr;
  };
  const SizeFigures* one = find(1'000'000);
  const SizeFigures* five = find(5'000'000);
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::cout << "\nTargets:\n";
  if (one != nullptr) {
    const double ratio = one->median_wall / one->floor;
    std::cout << "- 1M chars at most 1.0× the floor: " << fixed(ratio, 2) << "× — "
              << verdict(ratio <= 1.0) << '\n';
    const double both = one->batch_both_wall / one->batch_docx_wall;
    std::cout << "- 1M chars, both books at most 1.4× the Word document alone: " << fixed(both, 2)
              << "× — " << verdict(both <= 1.4) << '\n';
  }
  if (one != nullptr && five != nullptr) {
    const double growth = five->median_wall / one->median_wall;
    std::cout << "- 5M chars at most 5.5× the 1M time: " << fixed(growth, 2) << "× — "
              << verdict(growth <= 5.5) << '\n';
  }
  if (one != nullptr) {
    const double slower = one->notation_on_wall / one->notation_off_wall;
    std::cout << "- 1M chars with notation at most 10 % slower: " << fixed(slower, 2) << "× — "
              << verdict(slower <= 1.10) << '\n';
    const double ratio = one->epub_in_process / one->docx_in_process;
    std::cout << "- 1M chars: the EPUB no slower than the DOCX: " << fixed(ratio, 2) << "× — "
              << verdict(ratio <= 1.0) << '\n';
    const double aozora = one->aozora_reading / one->marks_reading;
    std::cout << "- 1M chars: the Aozora reader at most 1.2× the heading marks with notation: "
              << fixed(aozora, 2) << "× — " << verdict(aozora <= 1.2) << '\n';
    const double word = one->word_reading / one->word_writing;
    std::cout << "- 1M chars: reading a Word manuscript at most 1.5× writing it: " << fixed(word, 2)
              << "× — " << verdict(word <= 1.5) << '\n';
  }
  if (five != nullptr) {
    const double peak =
        std::max({five->peak_rss_mib, five->notation_off_rss_mib, five->notation_on_rss_mib});
    std::cout << "- 5M chars peak RSS at most 100 MiB, notation off or on: " << fixed(peak, 1)
              << " MiB — " << verdict(peak <= 100.0) << '\n';
    std::cout << "- 5M chars, both books, peak RSS at most 100 MiB: "
              << fixed(five->batch_both_rss_mib, 1) << " MiB — "
              << verdict(five->batch_both_rss_mib <= 100.0) << '\n';
  }
}

// Hostile inputs: each pattern that once took time growing with the square of
// a line's length (or of the blocks left open), at sizes of 1 to 8 MB, read by
// vertical_book in a process of its own. `run_bench --hostile --batch PATH
// --template PATH --stylesheet PATH --work DIR [--runs N] [--megabytes 1,2,4,8]`
// prints the median wall time and the time per megabyte of each.
struct HostilePattern {
  const char* unit;    // repeated on one line, or as lines
  const char* reader;  // "md", "md --notation" or "aozora"
  bool lines = false;  // the unit is whole lines, repeated
};

constexpr HostilePattern HOSTILE_PATTERNS[] = {
    {"《あ", "md --notation"},
    {"《あ", "aozora"},
    {"漢《あ", "md --notation"},
    {"｜あ", "md --notation"},
    {"|あ", "md --notation"},
    {"|あ", "aozora"},
    {"|あ", "md"},
    {"**あ**", "md --notation"},
    {"［＃傍点］あ", "aozora"},
    {"［＃傍点］あ", "md --notation"},
    {"※［＃「木＋吾」、第3水準1-85-65］", "aozora"},
    {"※［＃あ", "aozora"},
    {"あ［＃「あ」に傍点］", "aozora"},
    {"あい［＃「あ」に傍点］", "aozora"},
    {"い［＃「あ」に傍点］", "aozora"},
    {"あ［＃「あ」は中見出し］", "aozora"},
    {"［＃ここから２字下げ］\nあ\n", "aozora", true},
};

// A manuscript of `bytes` (give or take a unit) for the reader: its title
// lines, then the unit repeated on one line or as lines.
std::string hostile_manuscript(const HostilePattern& pattern, std::size_t bytes) {
  const bool aozora = std::string_view(pattern.reader) == "aozora";
  std::string text = aozora ? "題名\n著者\n\n" : "# 題名\n\n";
  const std::string_view unit = pattern.unit;
  text.reserve(bytes + unit.size() + 1);
  while (text.size() + unit.size() <= bytes) {
    text += unit;
  }
  if (!pattern.lines) {
    text += '\n';
  }
  return text;
}

std::string shown_unit(const HostilePattern& pattern) {
  std::string unit = pattern.unit;
  if (pattern.lines) {
    unit = unit.substr(0, unit.find('\n')) + " and a line, as lines";
  }
  std::string escaped;
  for (const char c : unit) {
    escaped += c == '|' ? std::string("\\|") : std::string(1, c);
  }
  return "`" + escaped + "`";
}

int hostile_main(int argc, char** argv) {
  fs::path batch;
  fs::path template_path;
  fs::path stylesheet;
  fs::path work;
  int runs = 3;
  std::vector<std::size_t> megabytes{1, 2, 4, 8};
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--batch") {
      batch = value;
    } else if (name == "--template") {
      template_path = value;
    } else if (name == "--stylesheet") {
      stylesheet = value;
    } else if (name == "--work") {
      work = value;
    } else if (name == "--runs") {
      runs = std::stoi(value);
    } else if (name == "--megabytes") {
      megabytes.clear();
      std::stringstream list(value);
      for (std::string size; std::getline(list, size, ',');) {
        megabytes.push_back(std::stoul(size));
      }
    } else {
      throw std::runtime_error("unknown option " + name);
    }
  }
  if (batch.empty() || template_path.empty() || stylesheet.empty() || work.empty() || runs < 1 ||
      megabytes.empty()) {
    throw std::runtime_error(
        "usage: run_bench --hostile --batch PATH --template PATH --stylesheet PATH --work DIR "
        "[--runs N] [--megabytes 1,2,4,8]");
  }
  const fs::path folder = work / "hostile";
  fs::create_directories(folder);
  const fs::path manuscript = folder / "manuscript.txt";
  const fs::path output = folder / "book.docx";
  const fs::path report = folder / "report.txt";
  std::cout << "\n| pattern | read as |";
  for (const std::size_t size : megabytes) {
    std::cout << " " << size << " MB |";
  }
  std::cout << " s/MB, " << megabytes.front() << " MB | s/MB, " << megabytes.back()
            << " MB | ratio |\n|---|---|";
  for (std::size_t column = 0; column < megabytes.size() + 3; ++column) {
    std::cout << "---:|";
  }
  std::cout << std::endl;
  for (const HostilePattern& pattern : HOSTILE_PATTERNS) {
    std::vector<std::string> arguments{
        "--format",          "docx", "--template",   template_path.string(), "--stylesheet",
        stylesheet.string(), "-o",   output.string()};
    std::stringstream reader(pattern.reader);
    for (std::string word; reader >> word;) {
      if (word == "md" || word == "aozora") {
        arguments.push_back("--from");
      }
      arguments.push_back(word);
    }
    arguments.push_back(manuscript.string());
    std::cout << "| " << shown_unit(pattern) << " | " << pattern.reader << " |" << std::flush;
    std::vector<double> per_megabyte;
    for (const std::size_t size : megabytes) {
      foundation::write_file(manuscript, hostile_manuscript(pattern, size << 20));
      std::vector<double> times;
      for (int run = 0; run < runs; ++run) {
        times.push_back(run_process(batch, arguments, report, true).wall.count());
      }
      const double time = median(times);
      per_megabyte.push_back(time / static_cast<double>(size));
      std::cout << " " << fixed(time, 2) << " s |" << std::flush;
    }
    std::cout << " " << fixed(per_megabyte.front(), 3) << " | " << fixed(per_megabyte.back(), 3)
              << " | " << fixed(per_megabyte.back() / per_megabyte.front(), 2) << "× |"
              << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 6 && std::string(argv[1]) == "--convert-once") {
      return convert_once(argv);
    }
    if (argc > 1 && std::string(argv[1]) == "--hostile") {
      return hostile_main(argc, argv);
    }
    const Options options = parse_options(argc, argv);
    fs::create_directories(options.work);
    std::vector<SizeFigures> all;
    for (const std::size_t chars : options.sizes) {
      std::cout << "converting " << with_separators(chars) << " characters..." << std::endl;
      all.push_back(measure(options, chars));
    }
    print_tables(all, options.runs);
    print_targets(all);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "run_bench: " << error.what() << '\n';
    return 1;
  }
}
