// Card-name lookup: the quoted description of a string key.
//
// The answer for a key is what a scan of the INF text from its first line would give: every
// entry with that key that is malformed, in file order, up to the first well-formed one, whose
// text is the card name. The index holds that answer for every key asked for, built in one
// pass over the text, so a lookup costs a hash probe however large the file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "inf/large_memory.h"
#include "inf/string_entry.h"
#include "inf/text_rules.h"

namespace drvlist {

// A malformed entry met on the way to a key's card name.
struct EntryNote {
  LineNumber line = 0;
  EntryFault fault = EntryFault::none;
};

// What the entries say for one key. 40 bytes: large files hold a million of them.
struct KeyAnswer {
  std::string_view key;
  std::string_view name;       // the card name once found; a null view until then
  std::uint32_t notes_at = 0;  // index into CardIndex::note_lists plus one; 0 for no notes
};

// One place of the open-addressing table: part of a key's hash and where its answer stands.
struct KeySlot {
  std::uint32_t tag = 0;     // the hash's upper half, compared before the key itself
  std::uint32_t answer = 0;  // index into CardIndex::answers plus one; 0 for a free place
};

// Views into the INF text: the text must outlive the index. The table is flat and small (8
// bytes a key) because on large files its probes are what misses the caches; the answers
// stand in the order their keys were first wanted, the order of the device lines, which is
// also the order most files give their [Strings] in.
struct CardIndex {
  std::vector<KeySlot, LargeAllocator<KeySlot>> slots;  // a power of two, at most half full
  std::vector<KeyAnswer, LargeAllocator<KeyAnswer>> answers;
  std::vector<std::vector<EntryNote>> note_lists;  // only for keys with malformed entries
  std::size_t last_found = 0;  // the answer a lookup last found; the next one is tried first
};

// Asks the index to answer for each key of the list once index_entries has run; a key wanted
// twice is held once. Keys come from between two "%" of a device line, so they never hold
// "%"; entries that begin with "%" are not read.
void want_card_keys(CardIndex& index, std::span<const std::string_view> keys);

// Reads every content line of the text (after apply_dos_input_rules) as a string entry and
// records it under its key where that key is wanted.
void index_entries(CardIndex& index, std::string_view text);

struct CardLookup {
  int result = 1;                    // 0: found, 1: no entry gave a name
  std::string_view name;             // the card name when result is 0 (may be empty)
  std::span<const EntryNote> notes;  // malformed entries met on the way, in file order
};

// The answer for a key; a key that was never wanted has no entries. Not const: the index
// remembers where it found the key, to try the next answer first next time.
CardLookup find_card_name(CardIndex& index, std::string_view key);

}  // namespace drvlist
