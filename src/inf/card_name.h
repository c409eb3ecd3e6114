// Card-name lookup: the quoted description of a string key.
//
// The answer for a key is what a scan of the INF text from its first line would give: every
// entry with that key that is malformed, in file order, up to the first well-formed one, whose
// text is the card name. The index is built during the one pass over the text: device lines
// want their keys as they come, and each entry is recorded under its key when that key is
// wanted by then. Entries met before their key was first wanted (an INF that lists its
// [Strings] first) are given afterwards, in file order, as early entries: they come before
// every entry recorded for that key, and merge_early_entries puts them in front.
//
// Windows compares keys without regard to letter case, and INF files rely on it: for a key
// that no entry has exactly, the answer is that of the entries whose keys equal it with the
// ASCII letters compared without case, in file order (malformed ones up to the first
// well-formed). An exact entry always comes first. Keys hash alike in every case, so an entry
// that misses its key but meets one of its hash is kept aside; the first lookup of a key
// without an exact entry reads those again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inf/large_memory.h"
#include "inf/line_scan.h"
#include "inf/string_entry.h"
#include "inf/text_rules.h"

namespace drvlist {

// A malformed entry met on the way to a key's card name.
struct EntryNote {
  LineNumber line = 0;
  EntryFault fault = EntryFault::none;
};

// What the entries say for one key, found again through the INF text's addresses. 12 bytes:
// large files hold a million of them.
struct KeyAnswer {
  static constexpr std::uint16_t kNoName = 0xFFFF;    // a name is at most 511 bytes
  static constexpr std::uint16_t kHasNotes = 0x8000;  // flag in key_length; keys are shorter

  TextAddress key = 0;
  TextAddress name = 0;
  std::uint16_t key_length = 0;  // with kHasNotes set when the key has malformed entries
  std::uint16_t name_length = kNoName;
};

// One place of the open-addressing table: the key's hash, compared before the key itself,
// and where its answer stands.
struct KeySlot {
  std::uint32_t hash = 0;
  std::uint32_t answer = 0;  // index into CardIndex::answers plus one; 0 for a free place
};

// The malformed entries of a key, and for an early entry the name it found.
struct EarlyAnswer {
  std::vector<EntryNote> notes;
  std::string_view name;  // a null view until an early entry gives the name
};

// What the entries in another case say for the keys that no entry has exactly.
struct CaseFallback {
  std::unordered_map<std::uint32_t, EarlyAnswer> answers;  // by answer
  std::string text;  // when the text is read again: a copy with the DOS rules applied
};

// Work the index does a few calls late, in the order it was asked for: wanting a key or
// recording an entry. Meanwhile the table places it needs are fetched into the cache, so that
// several cache misses are under way at once instead of one after the other.
struct QueuedWork {
  bool is_entry = false;
  EntryStart entry;  // of a wanted key, only entry.key
  std::uint32_t hash = 0;
  LineRef ref;  // where the entry stands
};

// The table is flat and small (8 bytes a place, at most two thirds full) because on large
// files its probes are what misses the caches. It is an ordered linear-probing table: a key's
// home grows with its hash, a run of keys that passes the last home goes on into the places
// after it (added as needed, so that no walk wraps round), and the keys of a run stand in hash
// order, so the whole table is in hash order. A walk for a missing key stops at the first
// larger hash, and growing is one sweep.
//
// The answers stand in the order their keys were first wanted, the order of the device lines,
// which is also the order most files give their [Strings] in, so the answers after the last
// two found are tried before the table.
struct CardIndex {
  static constexpr std::size_t kQueued = 16;
  static constexpr std::size_t kSpareSlots = 64;  // places after the last home, at the start
  static constexpr std::size_t kQueuedFrom = 256 * 1024;
  static constexpr std::size_t kOutlineBits = 4096;
  static constexpr std::size_t kOutlinesFrom = 64;

  const InfText* text = nullptr;                        // every key and name is a view into it
  std::vector<KeySlot, WholeAllocator<KeySlot>> slots;  // the homes, then the places after
  std::size_t home_count = 0;                           // at most two thirds as many keys
  std::size_t first_home_count = 0;                     // its size when the first key comes
  std::vector<KeyAnswer, LargeAllocator<KeyAnswer>> answers;
  std::unordered_map<std::uint32_t, std::vector<EntryNote>> notes;  // by answer, when any
  std::unordered_map<std::uint32_t, EarlyAnswer> early;             // by answer, until merged
  // Entries whose key was not wanted when they came, in file order: those the table was asked
  // about, and those whose key's outline no wanted key has, which never reach the table. Each
  // list is in file order; the two are read as one (for_each_early_ref).
  std::vector<LineRef, SparseAllocator<LineRef>> early_refs;
  std::vector<LineRef, SparseAllocator<LineRef>> passed_refs;
  // A bit for the outline of each key wanted (key_outline), kept once more entries have missed
  // their guesses than a sixteenth of the keys wanted and `outlines_from`: files whose entries
  // come in the order of their keys never pay for it. The tests keep it from the first miss.
  bool outlines_kept = false;
  std::size_t entries_missed = 0;
  std::size_t outlines_from = kOutlinesFrom;
  std::uint64_t wanted_outlines[kOutlineBits / 64] = {};
  // With the outlines: a bit for the first byte of each key wanted, bit 5 set ("=" for the
  // empty key, the key of an entry that begins with "=").
  std::uint64_t wanted_firsts[4] = {};
  std::size_t last_found = 0;  // the answers last found, tried first next time
  std::size_t previous_found = 0;
  // The keys last wanted, which need no probe again: the same key on the device's next line
  // (with a SUBSYS id, say), or the one key that every other device line shares. The key
  // before the last is known by its hash first.
  std::string_view last_wanted;
  std::string_view previous_wanted;
  std::uint32_t last_wanted_hash = 0;
  std::uint32_t previous_wanted_hash = 0;
  QueuedWork queued[kQueued];  // a ring, the oldest at queue_start
  std::size_t queue_start = 0;
  std::size_t queue_size = 0;
  // Work is queued once the table holds this many bytes, and done at once before: a table
  // that stays in the caches gains nothing from places fetched ahead. The tests queue all.
  std::size_t queued_from = kQueuedFrom;
  // Missed entries that met a key of their hash in the table: maybe in another case.
  std::vector<LineRef> case_refs;
  // Whether two wanted keys are cases of one key: without that, no wanted key has a twin.
  bool has_case_twins = false;
  std::unique_ptr<CaseFallback> case_fallback;  // made by the first lookup that needs it
};

// Starts an empty index for the text; it grows as keys come.
void start_card_index(CardIndex& index, const InfText& text);

// Asks the index to answer for a key, a view into the index's text. A key wanted twice is
// held once. On a large table the key is placed a few calls later (a run of device lines
// fetches the places of several keys at once), and always before anything else is asked of
// the index.
void want_card_key(CardIndex& index, std::string_view key);

// Records an entry, read as far as its key, under that key when it is wanted by then; else
// its ref goes to early_refs, or to passed_refs when no wanted key has its key's outline (once
// the outlines are kept). Entries are given in file order, mixed with the wanted keys as they
// come.
void add_entry(CardIndex& index, const EntryStart& entry, LineRef ref);

// An entry that no key can want yet (no device line came before it): it goes to early_refs
// unread. Only before the first want_card_key.
void add_unread_entry(CardIndex& index, LineRef ref);

// Whether an entry whose content line begins with `first` can be passed by unread: the
// outlines are kept and no wanted key begins with that byte in any case.
inline bool passes_unread(const CardIndex& index, char first) {
  const unsigned byte = static_cast<unsigned char>(first) | 0x20u;
  return index.outlines_kept && (index.wanted_firsts[byte / 64] >> (byte % 64) & 1) == 0;
}

// An entry that passes_unread: its ref goes to passed_refs.
void pass_entry(CardIndex& index, LineRef ref);

// An entry given as its content line: one that passes_unread is passed by unread, any other is
// read as far as its key for add_entry.
[[gnu::always_inline]] inline void add_content_entry(CardIndex& index, std::string_view content,
                                                     LineRef ref) {
  if (passes_unread(index, content.front())) {
    pass_entry(index, ref);
  } else {
    add_entry(index, read_entry_start(content), ref);
  }
}

// Does all the work still queued: early_refs and passed_refs are complete after it.
void settle_card_index(CardIndex& index);

// Visits the refs of early_refs and passed_refs in file order, while their lines are at most
// `last`.
template <typename Visit>
void for_each_early_ref(const CardIndex& index, LineNumber last, Visit visit) {
  auto asked = index.early_refs.begin();
  auto passed = index.passed_refs.begin();
  const auto asked_end = index.early_refs.end();
  const auto passed_end = index.passed_refs.end();
  auto before = [](LineRef a, LineRef b) {  // pieces of one line stand in address order
    return a.number < b.number || (a.number == b.number && a.start < b.start);
  };
  for (;;) {
    LineRef ref;
    if (asked != asked_end && (passed == passed_end || before(*asked, *passed))) {
      ref = *asked++;
    } else if (passed != passed_end) {
      ref = *passed++;
    } else {
      return;
    }
    if (ref.number > last) return;
    visit(ref);
  }
}

// Records an early entry (for_each_early_ref), in file order, once every device line has
// wanted its keys; entries of keys never wanted are passed over.
void record_early_entry(CardIndex& index, const StringEntry& entry, LineRef ref);

// Puts the early entries in front of the ones recorded for the same key.
void merge_early_entries(CardIndex& index);

struct CardLookup {
  int result = 1;                    // 0: found, 1: no entry gave a name
  std::string_view name;             // the card name when result is 0 (may be empty)
  std::span<const EntryNote> notes;  // malformed entries met on the way, in file order
};

// The answer for a key; a key that was never wanted has no entries. Not const: the index
// remembers where it found the key, to try the next answer first next time.
CardLookup find_card_name(CardIndex& index, std::string_view key);

// The answer found, which becomes the last one found (and the last before it the one before).
// Files list their [Strings] in the order of their device lines, and ask for names in that
// order too, so the answers after the last two found are tried before the table (two, for
// files whose devices take turns with one shared key): on large files that spares most of
// the probes, each of which would miss the caches. The texts the guesses read (the keys in
// the device lines, the names in [Strings]) are read in the order they stand, which the
// processor's own prefetching follows: fetching them ahead by hand cost instructions and
// gained no time.
inline KeyAnswer* found_answer(CardIndex& index, std::size_t answer) {
  if (answer != index.last_found) {
    index.previous_found = index.last_found;
    index.last_found = answer;
  }
  return &index.answers[answer];
}

enum class PlainLookup : std::uint8_t {
  named,    // a name without malformed entries
  unnamed,  // no entry at all, in any case
  other,    // any other answer: find_card_name gives it
};

// find_card_name's answer for the lookups most files make, in a few instructions: the key is
// the very view that wanted it, given by its address in the text and its size, its answer
// stands after one of the last two found (names are asked for in the order the device lines
// wanted their keys), and that answer is a name without malformed entries (then `name` is that
// name), or it has no entry and no key of the text has entries in another case only. Every
// other lookup is `other`.
inline PlainLookup find_next_plain_name(CardIndex& index, TextAddress key, std::size_t key_size,
                                        std::string_view& name) {
  if (index.queue_size != 0) return PlainLookup::other;
  // After the last answer found, or after the one before it: device lines that take turns
  // with a shared key.
  const std::size_t count = index.answers.size();
  for (std::size_t next : {index.last_found + 1, index.previous_found + 1}) {
    if (next >= count) continue;
    const KeyAnswer& answer = index.answers[next];
    // A key with notes has kHasNotes in its length, so it is never of the key's size here.
    if (answer.key != key || answer.key_length != key_size) continue;
    if (answer.name_length == KeyAnswer::kNoName) {
      // The keys in another case are read at the first lookup of a key without entries.
      if (index.case_fallback == nullptr || !index.case_fallback->answers.empty()) break;
      found_answer(index, next);
      return PlainLookup::unnamed;
    }
    found_answer(index, next);
    name = text_at(*index.text, answer.name, answer.name_length);
    return PlainLookup::named;
  }
  return PlainLookup::other;
}

// The same for a view into the index's text.
inline PlainLookup find_next_plain_name(CardIndex& index, std::string_view key,
                                        std::string_view& name) {
  return find_next_plain_name(index, address_of(*index.text, key.data()), key.size(), name);
}

// The hash that places a key in the table, alike for every case of its letters; for the tests,
// to make keys that crowd one home.
std::uint32_t card_key_hash(std::string_view key);

// The index of a whole text at once, for tests: wants every key, a view into `text`, then
// reads every content line of the text as a string entry.
void index_text(CardIndex& index, InfText& text, std::span<const std::string_view> keys);

}  // namespace drvlist
