#include "front/pack_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "front/convert.h"
#include "front/exit_status.h"
#include "front/inf_file.h"
#include "front/progress.h"
#include "map/conversion_state.h"

namespace drvlist {

namespace {

// A name as the console shows it (control bytes as \xHH): how a pack's paths, which come from
// an archive rather than from the user's typing, stand in the map and in messages.
std::string shown(std::string_view name) {
  TextSink sink;
  sink_put_name(sink, name);
  return std::string(sink_text(sink));
}

// The folder parameter as typed, less its trailing separators (a root keeps its own).
std::string pack_folder_shown(std::string_view folder) {
  auto is_separator = [](char c) { return c == '/' || c == path_separator(); };
  std::size_t end = folder.size();
  while (end > 1 && is_separator(folder[end - 1]) && !(end == 3 && folder[1] == ':'))
    --end;
  return std::string(folder.substr(0, end));
}

// A file's PATH: the folder, one separator, then its path below the folder.
std::string path_in_pack(const std::string& folder, const PackPath& file) {
  std::string path = folder;
  for (const std::string& part : file.parts) {
    if (path.empty() || path.back() != path_separator()) path += path_separator();
    path += part;
  }
  return path;
}

struct PackRun {
  Console& console;
  bool verbose;
  std::string folder;    // as shown in paths
  const char* map_path;  // as given
  MapSystem* system;
  const OldMap* old_map;                         // update mode
  bool may_map;                                  // one thread: INF files may be mapped
  const std::vector<PackPath>* files = nullptr;  // the pack's files, in order
  std::vector<std::string> paths;                // their PATHs, before they are shown
};

enum class FileFailure : unsigned char { none, unreadable, no_memory, is_map };

// What one INF file of the pack gives, made on any thread and put out in the pack's order.
struct FileResult {
  FileFailure failure = FileFailure::none;
  std::string path;  // as shown
  TextSink part;     // its part of the map, LF line ends
  TextSink out;      // its console text, LF line ends
  TextSink err;
  std::vector<std::size_t> kept;  // the old map's entries with a card in its part
};

// The part of the old map that the INF file at `path` keeps drivers from: the blocks under its
// ";INF file" line and those under none. `entries` gives each one's place in the old map.
OldMap part_of(const OldMap& old_map, const std::string& path, std::vector<std::size_t>& entries) {
  OldMap part;
  entries.clear();
  for (std::size_t i = 0; i < old_map.drivers.size(); ++i) {
    const OldDriver& entry = old_map.drivers[i];
    if (!entry.part.empty() && entry.part != path) continue;
    part.drivers.push_back(entry);
    entries.push_back(i);
  }
  return part;
}

// Reads and converts one INF file of the pack; touches nothing but `result`.
void convert_file(const PackRun& run, std::size_t index, FileResult& result) {
  const std::string& raw_path = run.paths[index];
  result.path = shown(raw_path);
  result.out.file_text = run.console.out.file_text;
  result.err.file_text = run.console.err.file_text;
  InfFilePtr file = open_pack_file((*run.files)[index], raw_path);
  if (file == nullptr) {
    result.failure = FileFailure::unreadable;
    return;
  }
  if (run.system->is_map(*file)) {
    result.failure = FileFailure::is_map;
    return;
  }
  InfBytes bytes;
  switch (read_inf_file(*file, kMaxInfBytes, bytes, run.may_map)) {
    case InfReadResult::ok:
      break;
    case InfReadResult::read_failed:
      result.failure = FileFailure::unreadable;
      return;
    case InfReadResult::too_large:
      result.failure = FileFailure::no_memory;
      return;
  }
  file.reset();
  std::string_view text;
  if (!prepare_inf_text(bytes, text)) {
    result.failure = FileFailure::no_memory;
    return;
  }
  std::vector<std::size_t> entries;
  OldMap old_part;
  std::vector<bool> part_kept;
  if (run.old_map != nullptr) old_part = part_of(*run.old_map, result.path, entries);
  convert_text(text, result.path, run.verbose, {result.part, result.out, result.err},
               run.old_map != nullptr ? &old_part : nullptr, &part_kept);
  if (run.may_map && inf_text_lost()) {
    result.failure = FileFailure::unreadable;
    return;
  }
  for (std::size_t i = 0; i < part_kept.size(); ++i) {
    if (part_kept[i]) result.kept.push_back(entries[i]);
  }
}

void put_reading(Console& console, const std::string& path) {
  sink_put_about_name(console.out, "Reading \"", path, "\"\n");
}

// A file's failure: its "Reading" line, then its message; the status the run ends with.
int put_failure(PackRun& run, FileFailure failure, const std::string& path) {
  put_reading(run.console, path);
  switch (failure) {
    case FileFailure::none:
      break;
    case FileFailure::unreadable:
      return refuse_unreadable(run.console, path.c_str());
    case FileFailure::no_memory:
      return no_memory(run.console);
    case FileFailure::is_map:
      return refuse_same_file(run.console, path.c_str(), run.map_path);
  }
  return kExitSuccess;
}

// Puts one file's result out, in the pack's order: kExitSuccess, or a failure after its
// message.
int put_result(PackRun& run, FileResult& result, TextSink& map, std::vector<bool>& kept,
               int& with_cards) {
  if (result.failure != FileFailure::none) return put_failure(run, result.failure, result.path);
  Console& console = run.console;
  if (run.verbose) put_reading(console, result.path);
  sink_put(console.out, sink_text(result.out));
  sink_put(console.err, sink_text(result.err));
  for (std::size_t entry : result.kept)
    kept[entry] = true;
  if (sink_text(result.part).empty()) return kExitSuccess;
  ++with_cards;
  sink_put(map, ";INF file \"");
  sink_put(map, result.path);
  sink_put(map, "\"\n");
  sink_put(map, sink_text(result.part));
  return kExitSuccess;
}

// The files of the pack in flight: read and converted on `jobs` threads, one file on each at a
// time, and put out in order. A thread goes on to the next file as soon as it is done, however
// far behind the one put out next is: one large INF file then holds up only its own thread.
// What waits to be put out is a converted file's part of the map and its console text (the
// file's bytes are gone by then). Past kHeldLimit bytes of it, the threads wait for the files
// before theirs to be put out, as long as `jobs` files are ahead of the one put out next: the
// map's buffer holds its parts later anyway, but console text goes out as it comes.
class Flight {
 public:
  static constexpr std::size_t kHeldLimit = std::size_t{64} * 1024 * 1024;

  Flight(const PackRun& run, unsigned jobs) : run_(run), results_(run.paths.size()), jobs_(jobs) {
    keep_freed_memory();
    mask_signals_for_new_threads(true);
    for (unsigned i = 0; i < jobs; ++i)
      workers_.emplace_back([this] { work(); });
    mask_signals_for_new_threads(false);
  }
  ~Flight() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& worker : workers_)
      worker.join();
  }
  Flight(const Flight&) = delete;
  Flight& operator=(const Flight&) = delete;

  // The result of file `index`, once it is ready; the files before it were taken already.
  // The progress line is kept up while it waits.
  std::unique_ptr<FileResult> take(std::size_t index, Progress& progress) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ready_.wait_for(lock, std::chrono::milliseconds(100),
                            [&] { return results_[index] != nullptr; })) {
      lock.unlock();
      update_progress(progress, index, ProgressClock::now());
      lock.lock();
    }
    taken_ = index + 1;
    held_ -= held_size(*results_[index]);
    room_.notify_all();
    return std::move(results_[index]);
  }

 private:
  void work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] {
          return stop_ || next_ >= results_.size() || held_ <= kHeldLimit || next_ < taken_ + jobs_;
        });
        if (stop_ || next_ >= results_.size()) return;
        index = next_++;
      }
      auto result = std::make_unique<FileResult>();
      try {
        convert_file(run_, index, *result);
      } catch (const std::bad_alloc&) {
        // The index of a huge INF file can outgrow memory, on this thread as on the first.
        result = std::make_unique<FileResult>();
        result->path = shown(run_.paths[index]);
        result->failure = FileFailure::no_memory;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ += held_size(*result);
        results_[index] = std::move(result);
      }
      ready_.notify_all();
    }
  }

  static std::size_t held_size(const FileResult& result) {
    return result.part.buffer.size() + result.out.buffer.size() + result.err.buffer.size();
  }

  const PackRun& run_;
  std::vector<std::unique_ptr<FileResult>> results_;
  std::size_t jobs_;
  std::size_t next_ = 0;   // the next file a worker takes
  std::size_t taken_ = 0;  // the files put out so far
  std::size_t held_ = 0;   // the bytes of the results that wait to be put out
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::vector<std::thread> workers_;
};

// Every file of the pack into `map`, in order: kExitSuccess, or a failure after its message.
int convert_files(PackRun& run, unsigned jobs, TextSink& map, std::vector<bool>& kept,
                  int& with_cards, Progress& progress) {
  // On one thread each file is converted where it is put out.
  std::unique_ptr<Flight> flight = jobs > 1 ? std::make_unique<Flight>(run, jobs) : nullptr;
  for (std::size_t i = 0; i < run.paths.size(); ++i) {
    std::unique_ptr<FileResult> result;
    if (flight != nullptr) {
      result = flight->take(i, progress);
    } else {
      result = std::make_unique<FileResult>();
      convert_file(run, i, *result);
    }
    int status = put_result(run, *result, map, kept, with_cards);
    if (status != kExitSuccess) return status;
    update_progress(progress, i + 1, ProgressClock::now());
  }
  return kExitSuccess;
}

void put_count(TextSink& out, std::size_t files, int with_cards) {
  sink_put(out, "\nRead ");
  sink_put_unsigned(out, static_cast<std::uint32_t>(files));
  sink_put(out, files == 1 ? " INF file, " : " INF files, ");
  sink_put_unsigned(out, static_cast<std::uint32_t>(with_cards));
  sink_put(out, " with PCI cards.\n");
}

}  // namespace

int run_pack(const char* folder, const PackListing& listing, PackResult listed,
             const char* map_path, RunSettings settings, MapWriteState& map_state,
             Console& console) {
  ProgressClock::time_point started = ProgressClock::now();
  PackRun run{console,  settings.verbose, pack_folder_shown(folder),
              map_path, nullptr,          nullptr,
              true,     nullptr,          {}};
  if (listed == PackResult::failed) {  // the folder, or a folder below it, cannot be listed
    return put_failure(run, FileFailure::unreadable,
                       shown(path_in_pack(run.folder, listing.failed)));
  }
  if (listing.files.empty()) {
    sink_put_about_name(console.err, "No INF file in \"", folder, "\".\n");
    return kExitFailure;
  }
  OldMap old_map;
  if (settings.update &&
      read_old_map_for_update(map_state, map_path, old_map, console) != kExitSuccess) {
    return kExitFailure;
  }
  TextSink map;
  map.crlf = true;
  MapOutcome outcome = start_map_write(map_state, map);
  if (outcome != MapOutcome::written) return map_failure(console, outcome, map_path, map_state);
  std::vector<bool> kept(old_map.drivers.size(), false);
  int with_cards = 0;
  run.files = &listing.files;
  for (const PackPath& file : listing.files)
    run.paths.push_back(path_in_pack(run.folder, file));
  unsigned jobs =
      settings.jobs > 0 ? static_cast<unsigned>(settings.jobs) : std::min(usable_cpus(), 64u);
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, run.paths.size()));
  run.system = map_state.system;
  run.old_map = settings.update ? &old_map : nullptr;
  run.may_map = jobs <= 1;
  Progress progress;
  if (is_terminal(console.err)) start_progress(progress, console, run.paths.size(), started);
  int status = convert_files(run, jobs, map, kept, with_cards, progress);
  end_progress(progress);
  if (status != kExitSuccess) return status;  // the old map stays
  if (settings.update) report_kept_for_no_card(console.err, old_map, kept);
  outcome = finish_map_write(map_state, map, false);
  if (outcome != MapOutcome::written) return map_failure(console, outcome, map_path, map_state);
  put_count(console.out, listing.files.size(), with_cards);
  return report_created(console, map_path);
}

}  // namespace drvlist
