#include "inf/card_name.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace drvlist {

namespace {

// A hash for short keys that reads eight bytes at a time.
std::uint64_t hash_key(std::string_view key) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = key.size() * kMultiplier;
  std::size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + at, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, key.data() + at, key.size() - at);
  hash = (hash ^ tail) * kMultiplier;
  return hash ^ (hash >> 32);
}

std::uint32_t tag_of(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 32);
}

// The slot that holds the key, or the free slot where it belongs.
std::size_t find_slot(const CardIndex& index, std::string_view key, std::uint64_t hash) {
  const std::size_t mask = index.slots.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const KeySlot& slot = index.slots[at];
    if (slot.answer == 0) return at;
    if (slot.tag == tag && index.answers[slot.answer - 1].key == key) return at;
  }
}

// Files list their [Strings] in the order of their device lines, and ask for names in that
// order too, so the answer after the last one found is tried before the table: on large
// files that spares most of the probes, each of which would miss the caches.
KeyAnswer* find_answer(CardIndex& index, std::string_view key, std::uint64_t hash) {
  if (index.slots.empty()) return nullptr;
  for (std::size_t guess : {index.last_found + 1, index.last_found}) {
    if (guess < index.answers.size() && index.answers[guess].key == key) {
      index.last_found = guess;
      return &index.answers[guess];
    }
  }
  const KeySlot& slot = index.slots[find_slot(index, key, hash)];
  if (slot.answer == 0) return nullptr;
  index.last_found = slot.answer - 1;
  return &index.answers[slot.answer - 1];
}

// The passes over many keys hash a few keys ahead and ask for their slots early, so that
// several cache misses are under way at once instead of one after the other.
constexpr std::size_t kAhead = 8;

void prefetch_slot(const CardIndex& index, std::uint64_t hash) {
  __builtin_prefetch(&index.slots[hash & (index.slots.size() - 1)]);
}

void insert_key(CardIndex& index, std::string_view key, std::uint64_t hash) {
  KeySlot& slot = index.slots[find_slot(index, key, hash)];
  if (slot.answer != 0) return;
  index.answers.push_back({key, {}, 0});
  slot = {tag_of(hash), static_cast<std::uint32_t>(index.answers.size())};
}

// Records one entry under its key, where that key is wanted and has no name yet.
void record_entry(CardIndex& index, const StringEntry& entry, LineNumber line, std::uint64_t hash) {
  KeyAnswer* answer = find_answer(index, entry.key, hash);
  if (answer == nullptr || answer->name.data() != nullptr) return;
  if (entry.fault == EntryFault::none) {
    answer->name = entry.name;  // views the entry's text: never null, even when empty
    return;
  }
  if (answer->notes_at == 0) {
    index.note_lists.emplace_back();
    answer->notes_at = static_cast<std::uint32_t>(index.note_lists.size());
  }
  index.note_lists[answer->notes_at - 1].push_back({line, entry.fault});
}

// Sizes the table for `keys` keys at most half full; every key is placed again from its hash.
void resize_slots(CardIndex& index, std::size_t keys) {
  std::size_t size = 1024;
  while (size < 2 * keys)
    size *= 2;
  if (size <= index.slots.size()) return;
  index.slots.assign(size, KeySlot{});
  const std::size_t mask = index.slots.size() - 1;
  for (std::uint32_t i = 0; i < index.answers.size(); ++i) {
    std::uint64_t hash = hash_key(index.answers[i].key);
    std::size_t at = hash & mask;
    while (index.slots[at].answer != 0)
      at = (at + 1) & mask;
    index.slots[at] = {tag_of(hash), i + 1};
  }
}

// Makes room for `count` keys in all, so that wanting them grows nothing.
void reserve_card_keys(CardIndex& index, std::size_t count) {
  resize_slots(index, count);
  index.answers.reserve(count);
}

}  // namespace

void want_card_keys(CardIndex& index, std::span<const std::string_view> keys) {
  reserve_card_keys(index, index.answers.size() + keys.size());
  std::array<std::uint64_t, kAhead> hashes{};
  for (std::size_t i = 0; i < keys.size() + kAhead; ++i) {
    if (i >= kAhead) insert_key(index, keys[i - kAhead], hashes[i % kAhead]);
    if (i < keys.size()) {
      hashes[i % kAhead] = hash_key(keys[i]);
      prefetch_slot(index, hashes[i % kAhead]);
    }
  }
}

void index_entries(CardIndex& index, std::string_view text) {
  if (index.answers.empty()) return;
  struct Pending {
    StringEntry entry;
    LineNumber line = 0;
    std::uint64_t hash = 0;
  };
  std::array<Pending, kAhead> pending{};
  std::size_t read = 0;  // entries read; the last kAhead of them are still pending
  LineCursor cursor{text};
  std::string_view content;
  while (read_content_line(cursor, content)) {
    // A key never holds "%", so neither device lines nor anything else that begins with "%"
    // can be an entry for one.
    if (content.front() == '%') continue;
    Pending& next = pending[read % kAhead];
    if (read >= kAhead) record_entry(index, next.entry, next.line, next.hash);
    next.entry = read_string_entry(content);
    next.line = cursor.line_number;
    next.hash = hash_key(next.entry.key);
    prefetch_slot(index, next.hash);
    ++read;
  }
  for (std::size_t i = read > kAhead ? read - kAhead : 0; i < read; ++i) {
    const Pending& last = pending[i % kAhead];
    record_entry(index, last.entry, last.line, last.hash);
  }
}

CardLookup find_card_name(CardIndex& index, std::string_view key) {
  CardLookup lookup;
  const KeyAnswer* answer = find_answer(index, key, hash_key(key));
  if (answer == nullptr) return lookup;
  lookup.result = answer->name.data() != nullptr ? 0 : 1;
  lookup.name = answer->name;
  if (answer->notes_at != 0) lookup.notes = index.note_lists[answer->notes_at - 1];
  return lookup;
}

}  // namespace drvlist
