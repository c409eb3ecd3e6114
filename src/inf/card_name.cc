#include "inf/card_name.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace drvlist {

namespace {

// A hash for short keys that reads eight bytes at a time. Bit 5 of every byte is set first, so
// that keys that differ only in the case of their letters hash alike: a key's other cases are
// found through its place in the table.
std::uint32_t hash_key(std::string_view key) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
  std::uint64_t hash = key.size() * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + at, 8);
    hash = (hash ^ (word | kCaseBits)) * kMultiplier;
    hash ^= hash >> 29;
  }
  // The bytes after the whole words, read as words that may overlap the bytes before them:
  // for keys of one size, the same bytes give the same tail.
  std::uint64_t tail = 0;
  const std::size_t size = key.size();
  if (size >= 8) {
    if (at < size) {
      std::memcpy(&tail, key.data() + size - 8, 8);
      tail |= kCaseBits;
    }
  } else if (size >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, key.data(), 4);
    std::memcpy(&last, key.data() + size - 4, 4);
    tail = ((std::uint64_t{first} << 32) | last) | kCaseBits;
  } else if (size > 0) {
    tail = (std::uint64_t{static_cast<unsigned char>(key[0])} << 16) |
           (std::uint64_t{static_cast<unsigned char>(key[size / 2])} << 8) |
           static_cast<unsigned char>(key[size - 1]) | 0x202020u;
  }
  hash = (hash ^ tail) * kMultiplier;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// A key's outline, one of CardIndex::kOutlineBits: its length and its first and last bytes,
// with bit 5 of each set as the hash sets it, so that every case of a key has the outline of
// the others. An entry whose key has an outline that no wanted key has is wanted by no key in
// any case, and can meet none of its hash that it would be taken for.
std::uint32_t key_outline(std::string_view key) {
  if (key.empty()) return 0;
  const std::uint32_t bytes = (static_cast<std::uint32_t>(key.size()) << 16) |
                              (std::uint32_t{static_cast<unsigned char>(key.front())} << 8) |
                              static_cast<unsigned char>(key.back());
  return ((bytes | 0x2020u) * 0x9E3779B1u) >> 20;
}
static_assert(CardIndex::kOutlineBits == 1u << 12);

void mark_outline(CardIndex& index, std::string_view key) {
  const std::uint32_t outline = key_outline(key);
  index.wanted_outlines[outline / 64] |= std::uint64_t{1} << (outline % 64);
  const unsigned first = static_cast<unsigned char>(key.empty() ? '=' : key.front()) | 0x20u;
  index.wanted_firsts[first / 64] |= std::uint64_t{1} << (first % 64);
}

bool has_wanted_outline(const CardIndex& index, std::string_view key) {
  const std::uint32_t outline = key_outline(key);
  return (index.wanted_outlines[outline / 64] >> (outline % 64) & 1) != 0;
}

std::string_view key_of(const CardIndex& index, const KeyAnswer& answer) {
  return text_at(*index.text, answer.key, answer.key_length & ~KeyAnswer::kHasNotes);
}

// The first place to try for a hash: the hash scaled to the number of homes, which need not
// be a power of two. The home grows with the hash.
std::size_t home_of(std::uint32_t hash, std::uint64_t homes) {
  return static_cast<std::size_t>((std::uint64_t{hash} * homes) >> 32);
}

std::size_t home_slot(const CardIndex& index, std::uint32_t hash) {
  return home_of(hash, index.home_count);
}

// Where a walk for a key stopped: at the key's place, or at the place where it belongs (a
// free one, or the first of a larger hash).
struct SlotSearch {
  std::size_t at = 0;
  bool found = false;
};

// Keys stand in hash order, so a walk passes the smaller hashes, looks at the keys of its own
// and stops at the first larger one. `met_hash`, when given, is set when the walk met another
// key of the hash, as a key in another case would be. Placing a key, done for every key a
// device line wants, walks in line; the lookups call find_slot, kept out of line: in line
// there too, it made the entries' code larger and the corpus's runs longer.
[[gnu::always_inline]] inline SlotSearch walk_to_slot(const CardIndex& index, std::string_view key,
                                                      std::uint32_t hash, bool* met_hash) {
  const KeySlot* slots = index.slots.data();
  for (std::size_t at = home_slot(index, hash);; ++at) {
    const KeySlot& slot = slots[at];
    if (slot.answer == 0 || slot.hash > hash) return {at, false};
    if (slot.hash != hash) continue;
    if (same_bytes(key_of(index, index.answers[slot.answer - 1]), key)) return {at, true};
    if (met_hash != nullptr) *met_hash = true;
  }
}

[[gnu::noinline]] SlotSearch find_slot(const CardIndex& index, std::string_view key,
                                       std::uint32_t hash, bool* met_hash) {
  return walk_to_slot(index, key, hash, met_hash);
}

// Puts a key's slot at `at`, where the walk stopped: the keys from there to the next free
// place move up one, which keeps them in hash order. The last place stays free, for every
// walk to stop at.
void insert_slot(CardIndex& index, std::size_t at, KeySlot slot) {
  KeySlot* slots = index.slots.data();
  // One pass up the run: each place takes the key before it, until a free one takes the last.
  std::size_t free = at;
  for (KeySlot carried = slot;; ++free) {
    const KeySlot displaced = slots[free];
    slots[free] = carried;
    if (displaced.answer == 0) break;
    carried = displaced;
  }
  if (free + 1 == index.slots.size()) index.slots.resize(free + 1 + CardIndex::kSpareSlots);
}

// The answer `guess`, which becomes the last one found, when it is the key's; null otherwise.
[[gnu::always_inline]] inline KeyAnswer* guessed_answer(CardIndex& index, std::size_t guess,
                                                        std::string_view key) {
  if (guess >= index.answers.size()) return nullptr;
  const KeyAnswer& answer = index.answers[guess];
  if ((answer.key_length & ~KeyAnswer::kHasNotes) != key.size() ||
      !same_bytes(text_at(*index.text, answer.key, key.size()), key)) {
    return nullptr;
  }
  return found_answer(index, guess);
}

// The answers after the last two found, when one of them is the key's; null otherwise. A
// device line asks for the very view that wanted its key, so that view is tried first.
KeyAnswer* guess_answer(CardIndex& index, std::string_view key) {
  const std::size_t next = index.last_found + 1;
  if (next < index.answers.size()) {
    const KeyAnswer& answer = index.answers[next];
    if ((answer.key_length & ~KeyAnswer::kHasNotes) == key.size() &&
        text_at(*index.text, answer.key, key.size()).data() == key.data()) {
      return found_answer(index, next);
    }
  }
  // The answer before the last one found too: device lines that take turns with one key.
  for (std::size_t guess :
       {next, index.last_found, index.previous_found + 1, index.previous_found}) {
    if (KeyAnswer* answer = guessed_answer(index, guess, key)) return answer;
  }
  return nullptr;
}

// guess_answer for an entry: the answer after the last one found, the order of most files'
// [Strings]; the last one itself, a key's entries one after another; or the one after next,
// where the key between has no entry (the corpus has such gaps). An entry that no guess finds
// is looked for in the table.
KeyAnswer* guess_entry_answer(CardIndex& index, std::string_view key) {
  for (std::size_t guess : {index.last_found + 1, index.last_found, index.last_found + 2}) {
    if (KeyAnswer* answer = guessed_answer(index, guess, key)) return answer;
  }
  return nullptr;
}

// The answer the table holds for the key; null when the key is not wanted (`met_hash` as for
// find_slot).
KeyAnswer* table_answer(CardIndex& index, std::string_view key, std::uint32_t hash,
                        bool* met_hash = nullptr) {
  if (index.answers.empty()) return nullptr;
  const SlotSearch search = find_slot(index, key, hash, met_hash);
  if (!search.found) return nullptr;
  return found_answer(index, index.slots[search.at].answer - 1);
}

// The key's answer, by a guess or else from the table; the key is hashed only when no guess
// is right.
KeyAnswer* find_answer(CardIndex& index, std::string_view key, bool* met_hash = nullptr) {
  if (KeyAnswer* guessed = guess_answer(index, key)) return guessed;
  return table_answer(index, key, hash_key(key), met_hash);
}

// The number of homes after the next growth: half as many again, or twice that when the keys
// still to come call for at least three such steps. Keys come with the device lines, so the
// keys so far over the share of the text read so far (up to the key just placed, at `read`)
// tell about how many are to come; files with long parts after their device lines make that
// guess too large, which is why it only ever takes the next two steps at once.
std::size_t grown_home_count(const CardIndex& index, TextAddress read) {
  const std::size_t step = index.home_count + index.home_count / 2;
  const std::size_t text_size = index.text->bytes.size();
  if (read == 0 || read >= text_size) return step;
  const double expected = static_cast<double>(index.answers.size()) *
                          static_cast<double>(text_size) / static_cast<double>(read);
  std::size_t homes = step;
  for (int steps = 1; steps < 3; ++steps)
    homes += homes / 2;
  if (static_cast<double>(homes) * 2 > expected * 3) return step;  // three steps hold them
  return step + step / 2;
}

// Makes the table larger (grown_home_count). The keys are read in the order they stand, which
// is their hash order, and each takes its new home or, when a key before it took that, the
// place after that key's: one sweep, without a walk. Growing by half rather than doubling
// keeps a large table from being twice what it needs.
void grow_slots(CardIndex& index, TextAddress read) {
  index.home_count = grown_home_count(index, read);
  const std::uint64_t homes = index.home_count;  // in a register, not read again per slot
  std::vector<KeySlot, WholeAllocator<KeySlot>> old(homes + CardIndex::kSpareSlots);
  old.swap(index.slots);  // the larger table in place, the old one to read from
  KeySlot* slots = index.slots.data();
  std::size_t last = index.slots.size() - 1;  // kept free
  std::size_t next = 0;                       // the place after the last key placed
  for (const KeySlot& slot : old) {
    // A free place (hash 0, so home 0) is written at `next`, where the next key will go, and
    // leaves `next` as it is: the sweep has no branch on the table's random gaps.
    const std::size_t at = std::max(home_of(slot.hash, homes), next);
    if (at >= last) {  // a run past the spare places
      index.slots.resize(at + 1 + CardIndex::kSpareSlots);
      slots = index.slots.data();
      last = index.slots.size() - 1;
    }
    slots[at] = slot;
    next = at + static_cast<std::size_t>(slot.answer != 0);
  }
}

std::uint32_t answer_number(const CardIndex& index, const KeyAnswer* answer) {
  return static_cast<std::uint32_t>(answer - index.answers.data());
}

void add_note(CardIndex& index, KeyAnswer& answer, EntryNote note) {
  answer.key_length |= KeyAnswer::kHasNotes;
  index.notes[answer_number(index, &answer)].push_back(note);
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Notes whether a key of `hash` about to be placed at `at` is another case of a key of its
// hash, which stand just before that place, from the hash's `home` on. Hashes are 32 bits: a
// large text has a few keys that share one.
[[gnu::noinline]] void note_case_twins(CardIndex& index, std::string_view key, std::uint32_t hash,
                                       std::size_t home, std::size_t at) {
  for (std::size_t before = at; before-- > home && index.slots[before].hash == hash;) {
    if (equal_folded(key_of(index, index.answers[index.slots[before].answer - 1]), key)) {
      index.has_case_twins = true;
      return;
    }
  }
}

void place_key(CardIndex& index, std::string_view key, std::uint32_t hash) {
  if (index.answers.empty() && index.home_count < index.first_home_count) {
    index.home_count = index.first_home_count;
    index.slots.assign(index.home_count + CardIndex::kSpareSlots, KeySlot{});
  }
  const SlotSearch search = walk_to_slot(index, key, hash, nullptr);
  if (search.found) return;
  // The keys of a hash stand together from its home on, so a key of this one stands just
  // before the place, in the part of the table the walk read.
  const std::size_t home = home_slot(index, hash);
  if (search.at > home && index.slots[search.at - 1].hash == hash) {
    note_case_twins(index, key, hash, home, search.at);
  }
  index.answers.push_back({address_of(*index.text, key.data()), 0,
                           static_cast<std::uint16_t>(key.size()), KeyAnswer::kNoName});
  insert_slot(index, search.at, {hash, static_cast<std::uint32_t>(index.answers.size())});
  if (index.answers.size() * 3 > index.home_count * 2) grow_slots(index, index.answers.back().key);
}

// Records an entry in its key's answer: the first well-formed entry gives the name, the
// malformed ones before it are noted. The entry is read to its end only then.
void record_in_answer(CardIndex& index, KeyAnswer& answer, const EntryStart& start,
                      LineNumber line) {
  if (answer.name_length != KeyAnswer::kNoName) return;
  std::string_view name;
  const EntryFault fault = read_entry_value(start.after_equals, name);
  if (fault == EntryFault::none) {
    answer.name = address_of(*index.text, name.data());
    answer.name_length = static_cast<std::uint16_t>(name.size());
  } else {
    add_note(index, answer, {line, fault});
  }
}

// Records a queued entry under its key. Its guesses were tried when it came, and its place in
// the table fetched since. When its key is not wanted, the entry is a missed one, kept for
// the keys in another case when the walk met a key of its hash.
void record_entry(CardIndex& index, const EntryStart& entry, LineRef ref, std::uint32_t hash) {
  bool met_hash = false;
  if (KeyAnswer* answer = table_answer(index, entry.key, hash, &met_hash)) {
    record_in_answer(index, *answer, entry, ref.number);
    return;
  }
  index.early_refs.push_back(ref);
  if (met_hash) index.case_refs.push_back(ref);
}

void do_work(CardIndex& index, const QueuedWork& work) {
  if (!work.is_entry) {
    place_key(index, work.entry.key, work.hash);
  } else {
    record_entry(index, work.entry, work.ref, work.hash);
  }
}

// Does the oldest queued work.
void do_oldest_work(CardIndex& index) {
  do_work(index, index.queued[index.queue_start]);
  index.queue_start = (index.queue_start + 1) % CardIndex::kQueued;
  --index.queue_size;
}

void do_queued_work(CardIndex& index) {
  while (index.queue_size > 0)
    do_oldest_work(index);
}

// Starts keeping the outlines of the wanted keys: those of the keys wanted so far, once the
// work queued is done, then each new one as it is wanted.
[[gnu::noinline]] void keep_outlines(CardIndex& index) {
  do_queued_work(index);
  for (const KeyAnswer& answer : index.answers)
    mark_outline(index, key_of(index, answer));
  index.outlines_kept = true;
}

// The place in the ring for new work on a key of `hash`, whose table place is fetched
// meanwhile. The caller fills it in where it stands: work built elsewhere and copied in would
// be read back wider than it was written, which stalls the store.
[[gnu::always_inline]] inline QueuedWork& queue_work(CardIndex& index, std::uint32_t hash) {
  if (index.queue_size == CardIndex::kQueued) do_oldest_work(index);
  // At two thirds full a walk often runs past the home's cache line: the next one is
  // fetched too (the places after the last home keep it within the table).
  const KeySlot* home = &index.slots[home_slot(index, hash)];
  __builtin_prefetch(home);
  __builtin_prefetch(home + 64 / sizeof(KeySlot));
  QueuedWork& work = index.queued[(index.queue_start + index.queue_size) % CardIndex::kQueued];
  ++index.queue_size;
  work.hash = hash;
  return work;
}

// Whether new work is done at once rather than queued: nothing waits in the queue, and the
// table is small enough to stay in the caches, so that fetching its places ahead gains
// nothing.
bool works_at_once(const CardIndex& index) {
  return index.queue_size == 0 && index.slots.size() * sizeof(KeySlot) < index.queued_from;
}

// Whether no entry has the answer's key exactly.
bool has_no_entry(const KeyAnswer& answer) {
  return answer.name_length == KeyAnswer::kNoName &&
         (answer.key_length & KeyAnswer::kHasNotes) == 0;
}

// The answers without an exact entry whose keys equal `key` in another case, each once.
template <typename Visit>
void for_each_case_twin(const CardIndex& index, std::string_view key, Visit visit) {
  const std::uint32_t hash = hash_key(key);
  const KeySlot* slots = index.slots.data();
  for (std::size_t at = home_slot(index, hash); slots[at].answer != 0 && slots[at].hash <= hash;
       ++at) {
    const KeySlot& slot = slots[at];
    const KeyAnswer& answer = index.answers[slot.answer - 1];
    if (slot.hash == hash && has_no_entry(answer) && equal_folded(key_of(index, answer), key)) {
      visit(slot.answer - 1);
    }
  }
}

// Whether a key in another case of a key without an exact entry has entries of its own, which
// the pass recorded under it rather than among the missed ones. Keys of one hash stand side
// by side, so only neighbours of equal hashes are looked into, and only when two wanted keys
// were cases of one: on a large table the sweep costs milliseconds.
bool twin_has_entries(const CardIndex& index) {
  if (!index.has_case_twins) return false;
  const std::vector<KeySlot, WholeAllocator<KeySlot>>& slots = index.slots;
  for (std::size_t a = 0; a < slots.size(); ++a) {
    if (slots[a].answer == 0) continue;
    const KeyAnswer& first = index.answers[slots[a].answer - 1];
    for (std::size_t b = a + 1;
         b < slots.size() && slots[b].answer != 0 && slots[b].hash == slots[a].hash; ++b) {
      const KeyAnswer& second = index.answers[slots[b].answer - 1];
      if (has_no_entry(first) != has_no_entry(second) &&
          equal_folded(key_of(index, first), key_of(index, second))) {
        return true;
      }
    }
  }
  return false;
}

// Records an entry, in file order, in an answer kept apart (early entries, entries in another
// case): the first well-formed one gives the name, the malformed ones before it are noted.
void record_apart(EarlyAnswer& answer, const StringEntry& entry, LineNumber line) {
  if (answer.name.data() != nullptr) return;
  if (entry.fault == EntryFault::none) {
    answer.name = entry.name;  // never null, even when empty
  } else {
    answer.notes.push_back({line, entry.fault});
  }
}

// Records an entry in the case answers of the keys it equals in another case.
void record_in_case_answers(CardIndex& index, const StringEntry& entry, LineNumber line) {
  for_each_case_twin(index, entry.key, [&](std::uint32_t number) {
    record_apart(index.case_fallback->answers[number], entry, line);
  });
}

// For every wanted key that no entry has exactly, the entries whose keys equal it in another
// case, in file order. They are among the missed entries that had a key of their hash in the
// table (case_refs), unless another case of the key was wanted and has entries, which the pass
// recorded under that key: then the whole text is read again, plainly, as the pass reads
// entries (every content line that does not begin with "%"), on a copy with the DOS rules
// applied, so that the index's text stays as it is.
void make_case_fallback(CardIndex& index) {
  index.case_fallback = std::make_unique<CaseFallback>();
  CaseFallback& fallback = *index.case_fallback;
  if (!twin_has_entries(index)) {
    std::vector<LineRef>& refs = index.case_refs;  // in file order, but an entry may come twice
    std::sort(refs.begin(), refs.end(), [](LineRef a, LineRef b) { return a.number < b.number; });
    refs.erase(std::unique(refs.begin(), refs.end(),
                           [](LineRef a, LineRef b) { return a.number == b.number; }),
               refs.end());
    for (LineRef ref : refs)
      record_in_case_answers(index, read_string_entry(line_text(*index.text, ref)), ref.number);
    return;
  }
  fallback.text.assign(index.text->bytes);
  fallback.text.resize(apply_dos_input_rules(fallback.text));
  LineCursor cursor{fallback.text};
  std::string_view content;
  while (read_content_line(cursor, content)) {
    if (content.front() != '%')
      record_in_case_answers(index, read_string_entry(content), cursor.line_number);
  }
}

// The answer of the entries whose keys equal the key of `answer` in another case.
CardLookup find_in_case_fallback(CardIndex& index, const KeyAnswer& answer) {
  if (index.case_fallback == nullptr) make_case_fallback(index);
  CardLookup lookup;
  if (index.case_fallback->answers.empty()) return lookup;  // most texts: no key has twins
  auto found = index.case_fallback->answers.find(answer_number(index, &answer));
  if (found == index.case_fallback->answers.end()) return lookup;
  const EarlyAnswer& twins = found->second;
  if (twins.name.data() != nullptr) {
    lookup.result = 0;
    lookup.name = twins.name;
  }
  lookup.notes = twins.notes;
  return lookup;
}

}  // namespace

void start_card_index(CardIndex& index, const InfText& text) {
  index.text = &text;
  index.home_count = 1024;  // grows as keys come
  index.slots.assign(index.home_count + CardIndex::kSpareSlots, KeySlot{});
  // The table grows by half from 1024 homes. A large text starts it further along that same
  // sequence, at about one home for each 48 bytes or fewer, once its first key comes, and a
  // text without keys never makes it. A device line and the entry for its key take about 50
  // bytes at the least, so a text of device lines seldom outgrows its first table. Growing
  // sweeps the table into a larger one, fresh memory that the system must clear; on large
  // files that costs more than a first table larger than its keys need.
  std::size_t homes = index.home_count;
  while (homes + homes / 2 <= text.bytes.size() / 48)
    homes += homes / 2;
  index.first_home_count = homes;
  // Room that is never touched costs nothing; one reservation spares copying a large array.
  index.answers.reserve(text.bytes.size() / 16 + 512);
  index.early_refs.reserve(text.bytes.size() / 16 + 16);
  index.passed_refs.reserve(text.bytes.size() / 16 + 16);
}

void want_card_key(CardIndex& index, std::string_view key) {
  // The same key again, on the device's line with a SUBSYS id say, needs no probe.
  if (index.last_wanted.data() != nullptr && same_bytes(key, index.last_wanted)) return;
  const std::uint32_t hash = hash_key(key);
  if (hash == index.previous_wanted_hash && index.previous_wanted.data() != nullptr &&
      same_bytes(key, index.previous_wanted)) {
    std::swap(index.last_wanted, index.previous_wanted);
    std::swap(index.last_wanted_hash, index.previous_wanted_hash);
    return;
  }
  index.previous_wanted = index.last_wanted;
  index.previous_wanted_hash = index.last_wanted_hash;
  index.last_wanted = key;
  index.last_wanted_hash = hash;
  if (index.outlines_kept) mark_outline(index, key);
  if (works_at_once(index)) {
    place_key(index, key, hash);
    return;
  }
  QueuedWork& work = queue_work(index, hash);
  work.is_entry = false;
  work.entry.key = key;
}

void add_entry(CardIndex& index, const EntryStart& entry, LineRef ref) {
  // Once the outlines are kept, an entry whose key no wanted key can be is passed by before its
  // guesses, without a hash or a probe: most of the lines of a file's install sections, and
  // its entries for keys that no device line has.
  if (index.outlines_kept && !has_wanted_outline(index, entry.key)) {
    pass_entry(index, ref);
    return;
  }
  // The entry that comes in the order of the keys is recorded at once, after the work queued
  // before it: its key's answer is found without a probe.
  if (KeyAnswer* answer = guess_entry_answer(index, entry.key)) {
    std::size_t number = answer_number(index, answer);
    do_queued_work(index);
    record_in_answer(index, index.answers[number], entry, ref.number);
    return;
  }
  // The entry that starts keeping the outlines is asked of the table all the same.
  if (!index.outlines_kept &&
      ++index.entries_missed > index.answers.size() / 16 + index.outlines_from) {
    keep_outlines(index);
  }
  const std::uint32_t hash = hash_key(entry.key);
  if (works_at_once(index)) {
    record_entry(index, entry, ref, hash);
    return;
  }
  QueuedWork& work = queue_work(index, hash);
  work.is_entry = true;
  work.entry = entry;
  work.ref = ref;
}

void pass_entry(CardIndex& index, LineRef ref) {
  index.passed_refs.push_back(ref);
}

void add_unread_entry(CardIndex& index, LineRef ref) {
  index.early_refs.push_back(ref);
}

void settle_card_index(CardIndex& index) {
  do_queued_work(index);
}

void record_early_entry(CardIndex& index, const StringEntry& entry, LineRef ref) {
  do_queued_work(index);
  bool met_hash = false;
  KeyAnswer* answer = find_answer(index, entry.key, &met_hash);
  if (answer == nullptr) {
    // A missed entry, kept for the keys in another case when the table may hold one.
    if (met_hash) index.case_refs.push_back(ref);
    return;
  }
  record_apart(index.early[answer_number(index, answer)], entry, ref.number);
}

void merge_early_entries(CardIndex& index) {
  do_queued_work(index);
  for (auto& [number, early] : index.early) {
    KeyAnswer& answer = index.answers[number];
    if (early.name.data() != nullptr) {
      // An early name is the first well-formed entry: later notes and names never count.
      answer.name = address_of(*index.text, early.name.data());
      answer.name_length = static_cast<std::uint16_t>(early.name.size());
      index.notes.erase(number);
      answer.key_length &= ~KeyAnswer::kHasNotes;
    }
    if (early.notes.empty()) continue;
    std::vector<EntryNote>& notes = index.notes[number];
    notes.insert(notes.begin(), early.notes.begin(), early.notes.end());
    answer.key_length |= KeyAnswer::kHasNotes;
  }
  index.early.clear();
}

CardLookup find_card_name(CardIndex& index, std::string_view key) {
  do_queued_work(index);
  CardLookup lookup;
  const KeyAnswer* answer = find_answer(index, key);
  if (answer == nullptr) return lookup;
  if (has_no_entry(*answer)) return find_in_case_fallback(index, *answer);
  if (answer->name_length != KeyAnswer::kNoName) {
    lookup.result = 0;
    lookup.name = text_at(*index.text, answer->name, answer->name_length);
  }
  if ((answer->key_length & KeyAnswer::kHasNotes) != 0) {
    lookup.notes = index.notes.at(answer_number(index, answer));
  }
  return lookup;
}

std::uint32_t card_key_hash(std::string_view key) {
  return hash_key(key);
}

void index_text(CardIndex& index, InfText& text, std::span<const std::string_view> keys) {
  std::size_t room = text.bytes.size() + text.bytes.size() / kMaxLineLength + 16;
  for (std::string_view key : keys)
    room += key.size() + 1;
  text.side.reserve(room);
  start_card_index(index, text);
  for (std::string_view key : keys) {
    want_card_key(index, keep_in_side(text, key));
  }
  LineScan scan = start_line_scan(text);
  ScanPlace place = scan_place(scan);
  std::string_view content;
  LineRef ref;
  while (next_line(scan, place, content, ref)) {
    if (content.front() != '%') add_content_entry(index, content, ref);
  }
  do_queued_work(index);
}

}  // namespace drvlist
