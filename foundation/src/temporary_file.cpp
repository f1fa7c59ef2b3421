#include "foundation/temporary_file.hpp"

#include <array>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"

namespace foundation {

namespace fs = std::filesystem;

namespace {

// The live temporary files. Creation, publication and removal all happen under
// its lock, so that once abandoned no file can appear or be published behind
// the back of the thread that ends the program.
class Registry {
 public:
  static Registry& instance() {
    static Registry registry;  // never destroyed: workers may outlive main's exit
    return registry;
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

}  // namespace

TemporaryFile TemporaryFile::beside(const fs::path& target) {
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  registry.refuse_if_abandoned(target);
  for (int tried = 0; tried < MAX_NAME_TRIES; ++tried) {
    fs::path candidate = hidden_name_beside(target);
    bool created = false;
    try {
      created = create_new_file(candidate);
    } catch (const Failure& failure) {
      throw Failure(failure.kind(), naming_target(failure.message(), candidate, target));
    }
    if (created) {
      registry.live.insert(candidate);
      return TemporaryFile(std::move(candidate));
    }
  }
  throw Failure(kind::file_system, "一時ファイルを作れません: " + display_path(target));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept : path_(std::move(other.path_)) {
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

void TemporaryFile::publish_replacing(const fs::path& target) {
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  registry.refuse_if_abandoned(target);
  rename_replacing(path_, target);
  registry.live.erase(path_);
  path_.clear();
}

bool TemporaryFile::publish_if_free(const fs::path& target) {
  Registry& registry = Registry::instance();
  const std::lock_guard lock(registry.mutex);
  registry.refuse_if_abandoned(target);
  if (!rename_without_replacing(path_, target)) {
    return false;
  }
  registry.live.erase(path_);
  path_.clear();
  return true;
}

fs::path TemporaryFile::publish_as(const fs::path& target,
                                   const std::function<fs::path()>& next_free_name) {
  if (!next_free_name) {
    publish_replacing(target);
    return target;
  }
  // Bounded, so that a name source that keeps answering taken names cannot
  // hold the run forever.
  constexpr int MAX_PLACEMENT_TRIES = 1000;
  fs::path candidate = target;
  for (int tried = 0; tried < MAX_PLACEMENT_TRIES; ++tried) {
    if (publish_if_free(candidate)) {
      return candidate;
    }
    candidate = next_free_name();
  }
  throw Failure(kind::file_system, "出力先の空いた名前が見つかりません: " + display_path(target));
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
