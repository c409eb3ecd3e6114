#include "inf/card_name.h"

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
KeyAnswer* find_answer(CardIndex& index, std::string_view key) {
  if (index.slots.empty()) return nullptr;
  for (std::size_t guess : {index.last_found + 1, index.last_found}) {
    if (guess < index.answers.size() && index.answers[guess].key == key) {
      index.last_found = guess;
      return &index.answers[guess];
    }
  }
  const KeySlot& slot = index.slots[find_slot(index, key, hash_key(key))];
  if (slot.answer == 0) return nullptr;
  index.last_found = slot.answer - 1;
  return &index.answers[slot.answer - 1];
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

}  // namespace

void reserve_card_keys(CardIndex& index, std::size_t count) {
  resize_slots(index, count);
  index.answers.reserve(count);
}

void want_card_key(CardIndex& index, std::string_view key) {
  if (2 * (index.answers.size() + 1) > index.slots.size()) {
    resize_slots(index, 2 * (index.answers.size() + 1));
  }
  std::uint64_t hash = hash_key(key);
  KeySlot& slot = index.slots[find_slot(index, key, hash)];
  if (slot.answer != 0) return;
  index.answers.push_back({key, {}, 0});
  slot = {tag_of(hash), static_cast<std::uint32_t>(index.answers.size())};
}

void index_entries(CardIndex& index, std::string_view text) {
  if (index.answers.empty()) return;
  LineCursor cursor{text};
  std::string_view content;
  while (read_content_line(cursor, content)) {
    // A key never holds "%", so neither device lines nor anything else that begins with "%"
    // can be an entry for one.
    if (content.front() == '%') continue;
    StringEntry entry = read_string_entry(content);
    KeyAnswer* answer = find_answer(index, entry.key);
    if (answer == nullptr || answer->name.data() != nullptr) continue;
    if (entry.fault == EntryFault::none) {
      answer->name = entry.name;  // views the entry's text: never null, even when empty
      continue;
    }
    if (answer->notes_at == 0) {
      index.note_lists.emplace_back();
      answer->notes_at = static_cast<std::uint32_t>(index.note_lists.size());
    }
    index.note_lists[answer->notes_at - 1].push_back({cursor.line_number, entry.fault});
  }
}

CardLookup find_card_name(CardIndex& index, std::string_view key) {
  CardLookup lookup;
  const KeyAnswer* answer = find_answer(index, key);
  if (answer == nullptr) return lookup;
  lookup.result = answer->name.data() != nullptr ? 0 : 1;
  lookup.name = answer->name;
  if (answer->notes_at != 0) lookup.notes = index.note_lists[answer->notes_at - 1];
  return lookup;
}

}  // namespace drvlist
