#pragma once

// The converter's one window: pick the manuscript and the template, convert,
// read the report, open the book or show it in the file manager.

#include <QMap>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <optional>

#include "book_model/book.hpp"
#include "book_preview/preview_window.hpp"
#include "convert_to_vertical_docx/kit.hpp"
#include "docx_gui/book_info_dialog.hpp"
#include "docx_gui/conversion_runner.hpp"
#include "docx_gui/desktop.hpp"
#include "docx_gui/guarded.hpp"
#include "docx_gui/manuscript_rescue.hpp"

class AppTest;
class ConversionRunTest;
class PreviewFromWindowTest;
class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QWidget;

namespace docx_gui {

// The read-only report area. It asks for twelve lines of height and takes what
// the window gives it.
class LogView : public QPlainTextEdit {
 public:
  explicit LogView(QWidget* parent);
  QSize sizeHint() const override;
};

class App : public QObject {
  Q_OBJECT

 public:
  // Builds the window's content on `root`. `kit` and `desktop` must outlive it.
  // `converter` replaces the engine's conversion (tests only).
  App(QWidget& root, const convert_to_vertical_docx::KitPaths& kit, Desktop& desktop,
      ConversionRunner::Converter converter = {});

  void log_write(const QString& text);
  void log_clear();

  void browse_md();
  void browse_template();
  void browse_cover();
  // Opens the 「書誌情報」 dialog on the manuscript folder's book information;
  // what it accepts is remembered for that folder.
  void edit_book_info();
  // Shows the last output in the file manager, or opens it in the program the
  // system has for it. Neither waits for the program: a failure is reported
  // in a box once it is known.
  void reveal_output();
  void open_output();
  // The short guide to the manuscript's marks, beside the window (F1).
  void show_guide();
  // The last book made in this session as the preview shows it: its EPUB,
  // written in memory from the book the run wrote. Throws Failure
  // (RuntimeError) before any book was made, and as epub_writer::make_epub.
  book_preview::PreviewBook preview_book() const;
  // Opens the preview of preview_book() in a window of its own, replacing one
  // already open; a failure is told in a box.
  void show_preview();
  void run_conversion();
  // Turns on the switches that read what the last run left as text and makes
  // its books again under the same names (「記法を使って変換し直す」…).
  void redo_with_switches();
  // 「出力先フォルダーを選ぶ...」 and 「原稿と同じフォルダーに出力する」 of the 仕上げ menu.
  void choose_output_folder();
  void output_beside_manuscript();
  // The chosen output folder; empty: beside the manuscript.
  std::filesystem::path output_folder() const;

  void on_started(const std::vector<publishing::OutputChoice>& outputs);
  void on_success(const std::vector<publishing::WrittenBook>& books);
  // Reports a failed run; when `rescue` says how the manuscript could still be
  // read, the error box offers it. Returns the rescue the author accepted.
  std::optional<Rescue> on_error(const std::exception_ptr& exc, const QString& tb,
                                 std::optional<Rescue> rescue = std::nullopt);
  // Converts the last manuscript again from a copy read the way `rescue` says.
  void start_rescue(Rescue rescue);

  // Adds a switch to the options row under the template row (shown once it
  // holds one), remembered between runs under `settings_key`; unset keys start
  // as `checked_by_default`. The window owns the box.
  QCheckBox* add_option(const QString& settings_key, const QString& label,
                        const QString& description, bool checked_by_default = false);
  // Whether the switch added under `settings_key` is on, in the options row or
  // in a menu. Throws Failure
  // (RuntimeError) for a key no switch has.
  bool option(const QString& settings_key) const;
  // Adds a one-line text entry with its label to the options row, remembered
  // like a switch unless not `remembered`. The window owns the entry.
  QLineEdit* add_text_option(const QString& settings_key, const QString& label,
                             const QString& description, bool remembered = true);
  // The trimmed text of the entry added under `settings_key`. Throws as option().
  QString text_option(const QString& settings_key) const;
  // One of a few choices, each a value stored in the settings and the label
  // shown for it, with its label to the options row, remembered like a switch;
  // the first choice is the default. The window owns the list.
  struct Choice {
    QString value;
    QString label;
  };
  QComboBox* add_choice_option(const QString& settings_key, const QString& label,
                               const QString& description, const QList<Choice>& choices);
  // The value of the choice made under `settings_key`. Throws as option().
  QString choice_option(const QString& settings_key) const;
  // The choices of the options row, for the next run.
  RunChoices chosen_options() const;
  // The same for a manuscript read in `format`.
  RunChoices chosen_options(book_model::ManuscriptFormat format) const;
  // How the next run reads the manuscript: as the manuscript itself says
  // (true), or as the 原稿の形式 list says when it says nothing.
  std::pair<book_model::ManuscriptFormat, bool> manuscript_format() const;

  // True from the start of a run until its outcome has been reported.
  bool conversion_pending() const { return _runner->pending(); }

  QWidget& root;
  QLineEdit* md_entry;        // the manuscript's path as typed or picked
  QLineEdit* template_entry;  // the template's path, the kit's by default
  // The EPUB's front cover, remembered with the book information for each
  // manuscript folder.
  QLineEdit* cover_entry;
  QPushButton* md_browse_btn;
  QPushButton* template_browse_btn;
  QPushButton* cover_browse_btn;
  QPushButton* book_info_btn;  // opens the 「書誌情報」 dialog
  // Opens the switches of the book's finishing (奥付, the Kindle guidance in an
  // EPUB, chapters on a new page), each remembered like a switch of the
  // options row; option() tells their state.
  QPushButton* finishing_btn;
  QPushButton* convert_btn;
  QPushButton* preview_btn;  // プレビュー (Ctrl+P): enabled once a book was made
  QPushButton* reveal_btn;
  QPushButton* open_btn;  // 本を開く: enabled as reveal_btn
  QPushButton* help_btn;  // ？: the guide
  // Beside 結果 after a run that left marks as text: turns on the switch that
  // reads them and converts again. Hidden otherwise.
  QPushButton* redo_btn;
  QProgressBar* progress;  // shown only during a run
  LogView* log;

  // Where the last successful conversion wrote (its first book), if any.
  const std::optional<std::filesystem::path>& last_output() const { return _last_output; }
  bool progress_running() const;

  // The book information of the manuscript's folder, as typed in the dialog.
  const book_model::BookInfo& book_info() const { return _book_info; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ::AppTest;
  friend class ::ConversionRunTest;
  friend class ::PreviewFromWindowTest;

  void build_rows();
  void add_options();
  // An option's widget as placed (with its label) and the control in it.
  struct OptionField {
    QWidget* holder;
    QWidget* focus;
  };
  OptionField make_choice(const QString& settings_key, const QString& label,
                          const QString& description, const QList<Choice>& choices);
  void place_option(QWidget* holder, QWidget* focus);
  // A switch as a checkable item of `menu`, remembered like add_option's.
  QAction* add_menu_option(QMenu& menu, const QString& settings_key, const QString& label,
                           const QString& description, bool checked_by_default = false);
  void place_side_by_side(const QList<OptionField>& fields);
  void place_in_options(QWidget* holder, int line, int column, int columns);
  void join_focus_chain(QWidget* focus);
  void name_for_screen_readers();
  void connect_actions();
  void fit_to_screen();
  QSize content_minimum();
  void lock_inputs(bool locked);
  void start_progress();
  void stop_progress();
  bool take_dropped_files(QEvent* event);
  void finish_run();
  void log_reading_report(const publishing::WrittenBook& book);
  void log_how_read(const publishing::WrittenBook& book);
  // Shows the log from the line `block` on, so that a report's first lines are
  // what the author sees even when the log is only a few lines high.
  void show_log_from(int block);
  void offer_redo(const publishing::WrittenBook& book);
  void forget_preview_book();
  void open_book(const std::filesystem::path& path);
  void set_aside_last_books();
  void put_back_set_aside();
  void discard_set_aside();
  void offer_books_to_open(const std::vector<publishing::WrittenBook>& books);
  void keep_finishing_menu_open(QMenu& menu);
  bool keeps_menu_open(QMenu& menu, QEvent& event);
  void follow_output_folder();
  void remember_geometry();
  void restore_geometry();
  // The cover and book information shown are those of the manuscript's
  // folder: loaded when another folder is chosen, kept for the first folder
  // chosen when typed before any.
  void follow_manuscript_folder();
  void remember_book_details();
  std::filesystem::path manuscript_folder() const;
  void enable_output_actions(bool enabled);
  bool output_at_hand();
  void start_for_output(const RevealCommand& command, const QString& failure_text,
                        const std::filesystem::path& shown_path);
  void restore_files();
  void remember_manuscript(const QString& text);
  void remember_template(const QString& text);
  std::filesystem::path manuscript_folder_fallback() const;
  std::filesystem::path manuscript_path() const;

  const convert_to_vertical_docx::KitPaths& _kit;
  Desktop& _desktop;
  ConversionRunner* _runner;  // owned by this object
  QLabel* _options_label;
  QWidget* _options_row;                      // holds the switches of add_option
  QGridLayout* _options;                      // the switches, OPTION_COLUMNS to a line
  QMap<QString, QCheckBox*> _option_boxes;    // by settings key
  QMap<QString, QAction*> _option_items;      // switches in a menu, by settings key
  QMap<QString, QLineEdit*> _option_entries;  // by settings key
  QMap<QString, QComboBox*> _option_choices;  // by settings key
  QWidget* _last_option = nullptr;            // the last one focus visits
  int _option_count = 0;
  std::optional<std::filesystem::path> _last_output;
  // The books of the running run that took a numbered name, told once it succeeds.
  std::vector<std::filesystem::path> _renamed_outputs;
  QDialog* _guide = nullptr;  // made when first asked for
  bool _focus_returns_to_convert = false;
  book_model::BookInfo _book_info;
  std::filesystem::path _details_folder;       // whose cover and information show; empty: none yet
  QPointer<BookInfoDialog> _book_info_dialog;  // while it is open
  QPointer<QWidget> _preview;                  // the preview window, while it is open
  QMenu* _finishing_menu = nullptr;
  QAction* _output_folder_item = nullptr;  // 出力先フォルダーを選ぶ...
  QAction* _beside_manuscript_item = nullptr;  // 原稿と同じフォルダーに出力する (checked when so)
  // How the running or last run read its manuscript: the format, and whether
  // the manuscript itself said so (else the list's choice did).
  book_model::ManuscriptFormat _run_format = book_model::ManuscriptFormat::heading_marks;
  bool _format_recognised = false;
  // The switches redo_btn turns on, by settings key.
  QStringList _redo_switches;
  // The books of the last success, which a redo replaces.
  std::vector<std::filesystem::path> _last_books;
  // The books a redo set aside for the new ones to take their names; put back
  // when the run fails, removed once it succeeds.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> _set_aside;
};

// The window's first and smallest sizes on a screen whose free area (without
// task bars and menu bars) is `available`, in device-independent pixels (the
// screen's pixels divided by its scale factor): 640 × 420 and 560 × 380 where
// they fit with room for the window's frame, less where they do not, and never
// less than `content_minimum`, what the rows need to show in full.
struct WindowSizes {
  QSize initial;
  QSize minimum;
};
WindowSizes window_sizes(const QSize& available, const QSize& content_minimum);

// The folder a file picker opens in: the folder part of `entry_text`, or
// `fallback` when it has none.
std::filesystem::path start_folder(const QString& entry_text,
                                   const std::filesystem::path& fallback);

}  // namespace docx_gui
