// The write policy against a system in memory that fails, or is killed at, its K-th step, for
// every K: what each way of writing leaves behind, on every platform the suite runs on.
#include "front/map_write.h"

#include <gtest/gtest.h>

#include <string>

namespace drvlist::testing {
namespace {

struct FakeFile {
  std::string bytes;
  bool exists = false;
};

// What a kill at a step would leave: the files as they are when the step begins.
struct Leftover {
  std::string map;
  bool backup = false;
  std::string backup_bytes;
};

// Describes what the fake system offers and what the run asks of it. The tests fill it by
// position, so a field added in the middle or moved silently changes the meaning of every row that
// lists its values.
struct Layout {
  const char* name;
  bool regular = true;
  bool one_name = true;
  bool folder = true;   // the folder can be had
  bool renames = true;  // and takes renames
  bool update = false;
  bool map_exists = true;
  // Whether the old map is kept safe by a backup while it is written in place. Without one
  // (a folder that takes no new file) a failure or a kill mid-write may leave a partial map.
  bool guarded() const { return folder && renames; }
};

class FakeSystem;
// The system built last. sink_write is a static callback whose handle names only a FakeFile, so it
// reaches the step counter through this pointer. A system must finish its writing before the next
// one is built.
FakeSystem* current = nullptr;

// Keeps the files as strings and counts the operations that can fail. Such an operation takes its
// step before it changes a file, so a failed step leaves the files untouched and a kill sees the
// effects of the earlier steps only.
class FakeSystem final : public MapSystem {
 public:
  FakeSystem(const Layout& layout, const std::string& old_map) : layout_(layout) {
    map.bytes = old_map;
    map.exists = layout.map_exists;
    current = this;
  }
  ~FakeSystem() override { current = nullptr; }

  int fail_at = 0;  // the step that fails, from 1; 0 for none
  int kill_at = 0;  // the step a kill comes before
  int steps = 0;
  bool lock_held = false;  // by another program, all along
  std::string edit;        // what another program wrote to the map before the lock
  int pauses = 0;
  Leftover left;
  FakeFile map;
  FakeFile temporary;
  FakeFile backup;        // made, not yet named
  FakeFile named_backup;  // MAP.drvlist-old

  bool open_map(const char*, MapFacts& facts) override {
    if (!step_ok()) return false;
    map.exists = true;
    facts.regular = layout_.regular;
    facts.one_name = layout_.one_name;
    facts.readable = true;
    facts.size = map.bytes.size();
    return true;
  }
  bool is_map_stream(std::intptr_t) override { return false; }
  std::intptr_t null_stream() override { return -1; }
  bool is_map(const InfFile&) override { return false; }
  // A folder that can't be had is a trait of the layout, not an injected fault, so it answers
  // refused and uses up no step.
  Step open_folder() override {
    if (!layout_.folder) return Step::refused;
    return step();
  }
  bool folder_takes_renames() override { return layout_.renames; }
  std::string backup_path() override { return "out.map.drvlist-old"; }
  bool backup_exists() override { return named_backup.exists; }
  Step create(MapPart part) override {
    Step result = step();
    // A new backup goes into `backup` directly. file() would pick named_backup while no unnamed
    // one exists, and the create would then wipe a finished backup.
    if (result == Step::done) (part == MapPart::backup ? backup : file(part)) = FakeFile{"", true};
    return result;
  }
  Step take_attributes(MapPart) override { return step(); }
  Step read_at(MapPart part, std::uint64_t at, char* bytes, std::size_t size) override {
    Step result = step();
    const std::string& from = file(part).bytes;
    // A read that runs past the end fails as a whole; no short count is ever given.
    if (result == Step::done && at + size > from.size()) return Step::failed;
    if (result == Step::done) from.copy(bytes, size, at);
    return result;
  }
  Step write_at(MapPart part, std::uint64_t at, const char* bytes, std::size_t size) override {
    Step result = step();
    std::string& to = file(part).bytes;
    if (result != Step::done) return result;
    // A write beyond the end fills the gap with NULs: 4 bytes written at 12 into a 10-byte file
    // make it 16 long, with NULs at 10 and 11.
    if (to.size() < at + size) to.resize(at + size, '\0');
    to.replace(at, size, bytes, size);
    return result;
  }
  Step size_of(MapPart part, std::uint64_t& size) override {
    size = file(part).bytes.size();
    return step();
  }
  Step set_size(MapPart part, std::uint64_t size) override {
    Step result = step();
    if (result == Step::done) file(part).bytes.resize(size, '\0');
    return result;
  }
  Step flush(MapPart) override { return step(); }
  void point_sink(MapPart part, TextSink& sink) override {
    sink.write = &FakeSystem::sink_write;
    // The handle is the address of a member, which stays valid as long as the system does. The
    // file is chosen now, so a backup named later does not move the sink.
    sink.handle = reinterpret_cast<std::intptr_t>(&file(part));
  }
  Step close_map() override { return step(); }
  Step lock_map() override {
    // Runs at every attempt, even a refused one, and before the step is counted. The edit is thus
    // in the map by the time the lock is granted.
    if (!edit.empty()) map.bytes = edit;  // saved by another program meanwhile
    return lock_held ? Step::refused : step();
  }
  void pause() override { ++pauses; }
  void hold_signals(bool) override {}
  Step replace_map() override {
    Step result = step();
    // The exchange stands for an atomic rename: the map takes the whole new text at once and the
    // temporary stops existing.
    if (result == Step::done) map = std::exchange(temporary, FakeFile{});
    return result;
  }
  Step name_backup() override {
    Step result = step();
    // Only from here on does a kill leave a backup that Leftover reports; one still unnamed does
    // not count as kept.
    if (result == Step::done) named_backup = std::exchange(backup, FakeFile{});
    return result;
  }
  Step remove_backup() override {
    Step result = step();
    if (result == Step::done) named_backup = FakeFile{};
    return result;
  }
  Step flush_folder() override { return step(); }

  static bool sink_write(std::intptr_t handle, const char* bytes, std::size_t size) {
    if (!current->step_ok()) return false;
    // Appends at the end whatever the file holds, so a map filled through the sink has just the
    // new text only if it was emptied first.
    reinterpret_cast<FakeFile*>(handle)->bytes.append(bytes, size);
    return true;
  }

 private:
  FakeFile& file(MapPart part) {
    switch (part) {
      case MapPart::map:
        return map;
      case MapPart::temporary:
        return temporary;
      case MapPart::backup:
        // The same part means the unnamed backup while it is being made and the named one
        // afterwards.
        return backup.exists ? backup : named_backup;
    }
    return map;
  }
  Step step() { return step_ok() ? Step::done : Step::failed; }
  bool step_ok() {
    ++steps;
    // A kill does not stop the run: the files are copied as they stand and the run goes on. With
    // kill_at 3, `left` shows the effects of steps 1 and 2.
    if (steps == kill_at) left = Leftover{map.bytes, named_backup.exists, named_backup.bytes};
    return steps != fail_at;
  }
  Layout layout_;
};

// The text of a map of `lines` lines, each naming its number and `tag`.
std::string map_text(int lines, const char* tag) {
  std::string text;
  for (int line = 0; line < lines; ++line)
    text += std::string(tag) + " line " + std::to_string(line) + "\r\n";
  return text;
}

const std::string kOld = map_text(16000, "old");  // longer than a chunk
// Longer than kOld (468,890 bytes against 244,890) and different from its first byte, so a partly
// written map equals neither text.
const std::string kNew = map_text(30000, "new");

// One run of the policy, as the conversion run makes it, writing kNew.
MapOutcome write_new_map(FakeSystem& system, const Layout& layout) {
  MapWriteState state;
  MapOutcome outcome = open_map_write(state, system, "out.map");
  // `written` also means "go on" between the stages. An update reads the old map before the write
  // starts, which gives the policy something to compare with later.
  if (outcome == MapOutcome::written && layout.update) {
    outcome = read_old_map_bytes(state, kMaxInfBytes);
  }
  if (outcome != MapOutcome::written) return outcome;
  TextSink sink;
  outcome = start_map_write(state, sink);
  if (outcome != MapOutcome::written) return outcome;
  // The result is not looked at here; a put that failed has to show in what finish_map_write
  // returns.
  sink_put(sink, kNew);
  return finish_map_write(state, sink, false);
}

class EveryStep : public ::testing::TestWithParam<Layout> {};

TEST_P(EveryStep, FailedOrKilledLeavesTheOldMapOrTheNewOne) {
  const Layout& layout = GetParam();
  // A missing map counts as empty text, so an empty file left by an early failure or kill passes
  // as the old state.
  const std::string old_map = layout.map_exists ? kOld : "";
  int steps = 0;
  {
    FakeSystem whole(layout, old_map);
    ASSERT_EQ(write_new_map(whole, layout), MapOutcome::written);
    ASSERT_EQ(whole.map.bytes, kNew);
    ASSERT_FALSE(whole.named_backup.exists);
    // The clean run sets the range of k. A killed run takes the same steps as this one, so each k
    // up to the count is reached.
    steps = whole.steps;
  }
  for (int k = 1; k <= steps; ++k) {
    FakeSystem failing(layout, old_map);
    failing.fail_at = k;
    MapOutcome outcome = write_new_map(failing, layout);
    switch (outcome) {
      case MapOutcome::written:
      case MapOutcome::not_on_disk:
        EXPECT_TRUE(failing.map.bytes == kNew) << "step " << k;
        EXPECT_FALSE(failing.named_backup.exists) << "step " << k;
        break;
      case MapOutcome::backup_not_removed:
        EXPECT_TRUE(failing.map.bytes == kNew) << "step " << k;
        EXPECT_TRUE(failing.named_backup.exists) << "step " << k;
        break;
      default:
        // Without a guard a failed write may leave a partial map, so nothing is asked of it.
        if (!layout.guarded()) break;
        EXPECT_TRUE(failing.map.bytes == old_map)
            << "step " << k << ", outcome " << static_cast<int>(outcome);
        EXPECT_FALSE(failing.named_backup.exists) << "step " << k;
    }
    FakeSystem killed(layout, old_map);
    killed.kill_at = k;
    write_new_map(killed, layout);
    const Leftover& left = killed.left;
    bool whole_map = left.map == old_map || left.map == kNew;
    // A partial map is accepted in a guarded layout only if the named backup holds the complete
    // old text.
    EXPECT_TRUE(whole_map || !layout.guarded() || (left.backup && left.backup_bytes == old_map))
        << "a kill at step " << k << " leaves a map of " << left.map.size() << " bytes";
    // Holds for unguarded layouts too: a backup must be complete before it gets its name.
    if (left.backup) {
      EXPECT_TRUE(left.backup_bytes == old_map) << "step " << k;
    }
  }
}

TEST(MapWrite, ALockHeldByAnotherProgramIsWaitedForTenSecondsThenNothingIsWritten) {
  for (Layout layout :
       {Layout{"in_place", true, false}, Layout{"update", true, true, true, true, true}}) {
    FakeSystem system(layout, kOld);
    system.lock_held = true;
    EXPECT_EQ(write_new_map(system, layout), MapOutcome::locked) << layout.name;
    // Twenty pauses make up each second of waiting. The fake pause only counts, so the test itself
    // does not wait.
    EXPECT_EQ(system.pauses, kLockWaitSeconds * 20) << layout.name;
    EXPECT_TRUE(system.map.bytes == kOld) << layout.name;
    EXPECT_FALSE(system.named_backup.exists) << layout.name;
  }
}

TEST(MapWrite, AnUpdatedMapThatAnotherProgramWroteMeanwhileKeepsItsBytes) {
  for (Layout layout : {Layout{"replaced", true, true, true, true, true},
                        Layout{"in_place", true, false, true, true, true}}) {
    FakeSystem system(layout, kOld);
    // The old text is still intact at the front, so only the added tail tells the two apart;
    // comparing just the first kOld.size() bytes would miss it.
    system.edit = kOld + "a line the user added\r\n";
    EXPECT_EQ(write_new_map(system, layout), MapOutcome::changed) << layout.name;
    EXPECT_TRUE(system.map.bytes == system.edit) << layout.name;
    EXPECT_FALSE(system.named_backup.exists) << layout.name;
  }
}

// The values after the name are regular, one_name, folder, renames, update and map_exists. The
// append-only and folderless rows are the unguarded ones. Each name becomes part of a test name,
// so it must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    WaysOfWriting, EveryStep,
    ::testing::Values(Layout{"new_map", true, true, true, true, false, false},
                      Layout{"replaced", true, true, true, true, false, true},
                      Layout{"in_place_hard_link", true, false, true, true, false, true},
                      Layout{"in_place_append_only_folder", true, true, true, false, false, true},
                      Layout{"in_place_without_folder", true, true, false, true, false, true},
                      Layout{"update_replaced", true, true, true, true, true, true},
                      Layout{"update_in_place", true, false, true, true, true, true}),
    [](const ::testing::TestParamInfo<Layout>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace drvlist::testing
