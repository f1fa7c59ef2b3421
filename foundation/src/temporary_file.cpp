#include "foundation/temporary_file.hpp"

#include <array>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <string>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"

namespace foundation {

namespace fs = std::filesystem;

namespace {

// The live temporary files. Creation, writing, publication and removal all
// happen under its lock, so that once abandoned no file can appear, be written
// or be published behind the back of the thread that ends the program.
class Registry {
 public:
  static Registry& instance() {
    // Never destroyed: workers, and the thread that removes the files on an
    // interrupt, may still use it while static objects are destroyed at exit.
    static Registry* const registry = new Registry;
    return *registry;
  }

  std::mutex mutex;
  std::set<fs::path> live;
  bool abandoned = false;

  void refuse_if_abandoned(const fs::path& target) const {
    if (abandoned) {
      throw Failure(kind::file_system, "終了処理中のため書き込めません: " + display_path(target));
    }
  }
};

constexpr std::size_t MAX_NAME_PART =
    100;  // keeps the hidden name within every file system's limit
constexpr int MAX_NAME_TRIES = 100;

std::string random_suffix() {
  thread_local std::mt19937 engine{std::random_device{}()};
  constexpr std::array<char, 16> HEX{'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string suffix(8, '0');
  for (char& digit : suffix) {
    digit = HEX[engine() % HEX.size()];
  }
  return suffix;
}

fs::path hidden_name_beside(const fs::path& target) {
  fs::path::string_type name = fs::path(".").native();
  if (target.filename().native().size() <= MAX_NAME_PART) {
    name += target.filename().native();
  }
  std::string tail = ".";  // built piece by piece: GCC 12 warns falsely on "." + string
  tail += random_suffix();
  tail += ".tmp";
  name += fs::path(tail).native();
  return target.parent_path() / fs::path(name);
}

// The author never sees the hidden name: a message names the file it stands for.
std::string naming_target(std::string message, const fs::path& hidden, const fs::path& target) {
  const std::string shown = display_path(hidden);
  if (const std::size_t at = message.find(shown); at != std::string::npos) {
    message.replace(at, shown.size(), display_path(target));
  }
  return message;
}

void remove_quietly(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// A rename keeps the hidden attribute: the book the author opens must not have it.
void shown_for_publication(const fs::path& hidden, const fs::path& target) {
  try {
    show_file(hidden);
  } catch (const Failure& failure) {
    throw Failure(failure.kind(), naming_target(failure.message(), hidden, target));
  }
}

// Moves the hidden file to `target`: over what is there when `next_free_name`
// is empty, otherwise to the first free one of `target` and the names it gives.
// Returns where the file went.
fs::path placed_file(const fs::path& hidden, const fs::path& target,
                     const std::function<fs::path()>& next_free_name) {
  if (!next_free_name) {
    rename_replacing(hidden, target);
    return target;
  }
  // Bounded, so that a name source that keeps answering taken names cannot
  // hold the run forever.
  constexpr int MAX_PLACEMENT_TRIES = 1000;
  fs::path candidate = target;
  for (int tried = 0; tried < MAX_PLACEMENT_TRIES; ++tried) {
    if (rename_without_replacing(hidden, candidate)) {
      return candidate;
    }
    candidate = next_free_name();
  }
  throw Failure(kind::file_system, "出力先の空いた名前が見つかりません: " + display_path(target));
}

// Returns a published book of a group that failed to its hidden name, where its
// owner removes it. Should even that fail, the book is removed where it is: it
// is a new file under a free name, and no part of the group may remain.
void take_back(const fs::path& published, const fs::path& hidden) noexcept {
  try {
    if (rename_without_replacing(published, hidden)) {
      hide_file(hidden);
      return;
    }
  } catch (...) {
  }
  remove_quietly(published);
}

}  // namespace

TemporaryFile TemporaryFile::beside(const fs::path& target) {
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  registry.refuse_if_abandoned(target);
  for (int tried = 0; tried < MAX_NAME_TRIES; ++tried) {
    fs::path candidate = hidden_name_beside(target);
    bool created = false;
    try {
      created = create_new_hidden_file(candidate);
    } catch (const Failure& failure) {
      throw Failure(failure.kind(), naming_target(failure.message(), candidate, target));
    }
    if (created) {
      registry.live.insert(candidate);
      return TemporaryFile(std::move(candidate), target);
    }
  }
  throw Failure(kind::file_system, "一時ファイルを作れません: " + display_path(target));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)) {
  other.path_.clear();
}

TemporaryFile::~TemporaryFile() {
  if (path_.empty()) {
    return;
  }
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  if (registry.live.erase(path_) > 0) {
    remove_quietly(path_);
  }
}

void TemporaryFile::write(std::string_view bytes) {
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  registry.refuse_if_abandoned(target_);
  if (path_.empty()) {
    throw Failure(kind::file_system,
                  "公開済みのファイルには書き込めません: " + display_path(target_));
  }
  try {
    write_whole_file(path_, bytes);
  } catch (const Failure& failure) {
    throw Failure(failure.kind(), naming_target(failure.message(), path_, target_));
  }
}

void TemporaryFile::publish_replacing(const fs::path& target) {
  Publication alone{this, target, {}};
  publish_together(std::span(&alone, 1));
}

bool TemporaryFile::publish_if_free(const fs::path& target) {
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  registry.refuse_if_abandoned(target);
  shown_for_publication(path_, target_);
  bool moved = false;
  try {
    moved = rename_without_replacing(path_, target);
  } catch (...) {
    hide_file(path_);
    throw;
  }
  if (!moved) {
    hide_file(path_);
    return false;
  }
  registry.live.erase(path_);
  path_.clear();
  return true;
}

fs::path TemporaryFile::publish_as(const fs::path& target,
                                   const std::function<fs::path()>& next_free_name) {
  Publication alone{this, target, next_free_name};
  return publish_together(std::span(&alone, 1)).front();
}

std::vector<fs::path> publish_together(std::span<Publication> group,
                                       const std::function<void(std::size_t)>& between) {
  for (const Publication& publication : group) {
    if (publication.file == nullptr || publication.file->path_.empty()) {
      throw Failure(kind::runtime,
                    "公開する一時ファイルがありません: " + display_path(publication.target));
    }
    if (!publication.next_free_name && group.size() > 1) {
      throw Failure(kind::runtime, "置き換える出力はほかの出力と一緒には公開できません: " +
                                       display_path(publication.target));
    }
  }
  std::vector<fs::path> placed;
  placed.reserve(group.size());
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  if (!group.empty()) {
    registry.refuse_if_abandoned(group.front().target);
  }
  try {
    for (const Publication& publication : group) {
      TemporaryFile& file = *publication.file;
      shown_for_publication(file.path_, file.target_);
      try {
        placed.push_back(placed_file(file.path_, publication.target, publication.next_free_name));
      } catch (...) {
        hide_file(file.path_);
        throw;
      }
      if (between && placed.size() < group.size()) {
        between(placed.size());
      }
    }
  } catch (...) {
    // Newest first, each to the hidden name it came from; none of them
    // replaced anything, so the folder is as it was before the group.
    for (std::size_t i = placed.size(); i-- > 0;) {
      take_back(placed[i], group[i].file->path_);
    }
    throw;
  }
  for (const Publication& publication : group) {
    registry.live.erase(publication.file->path_);
    publication.file->path_.clear();
  }
  return placed;
}

void abandon_temporary_files() noexcept {
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  registry.abandoned = true;
  for (const fs::path& path : registry.live) {
    remove_quietly(path);
  }
  registry.live.clear();
}

}  // namespace foundation
