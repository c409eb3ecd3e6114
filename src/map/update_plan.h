// Update mode: which driver each vendor block of the new map gets, and what is said about the
// drivers of the old map that the new one does not keep.
//
//  1. The new map is what a plain run writes, but a vendor block whose cards have user's
//     drivers (map/old_map.h) that all agree, at least one card having one, gets that driver.
//  2. A block whose cards have two or more user's drivers writes its Windows driver and says
//     so: "Cards of vendorID "V" had the drivers "A" and "B"; wrote "W"".
//  3. An old block whose driver was not the user's and differs from what the new block that
//     goes with it writes: "Driver "OLD" of vendorID "V" replaced by "NEW"", once for each old
//     driver, vendor and new driver. Blocks go together card by card, by rank: the k-th old
//     block that lists a card goes with the k-th new block that lists it.
//  4. A user's driver none of whose cards is in the new map, once the map is complete:
//     "Driver "OLD" of vendorID "V" is kept for no card".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "map/old_map.h"

namespace drvlist {

struct BlockPlan {
  std::uint16_t vendor = 0;
  std::vector<CardId> cards;  // the block's cards, in map order, each once
  // For each of `cards`: how many blocks before this one list the card. The k-th old block
  // that lists a card goes with the k-th new block that lists it, for rule 3.
  std::vector<std::uint32_t> ranks;
  std::vector<std::string_view>
      drivers;  // the user's drivers of its cards, in card order, each once
};

// A card of the new map: how many blocks list it, and the last of them.
struct NewCard {
  std::uint32_t blocks = 0;
  std::size_t last_block = 0;
};

struct UpdatePlan {
  const OldMap* old_map = nullptr;
  std::vector<BlockPlan> blocks;  // the new map's vendor blocks, in order
  // The old_map entries that list each card, in the old map's order, each once; and of them
  // the ones of a user's driver, each driver once.
  std::unordered_map<CardId, std::vector<std::size_t>> drivers_of_card;
  std::unordered_map<CardId, std::vector<std::size_t>> users_of_card;
  std::unordered_map<CardId, NewCard> new_cards;
  std::unordered_set<std::string> reported;  // rule 3's messages already given
};

// Starts a plan for `old_map`, which must outlive it. Every step takes time in proportion to
// what it is given: no search goes through a list that grows with the map.
void start_update_plan(UpdatePlan& plan, const OldMap& old_map);

// Called for each device line of the new map in order, as the writing will see it: a line
// whose vendor differs from the one before opens a block; `complete` tells a line that has a
// device ID. Rule 1 is decided once every line was added (settle_update_plan).
void plan_device_line(UpdatePlan& plan, std::uint16_t vendor, std::optional<std::uint16_t> device);
void settle_update_plan(UpdatePlan& plan);

// The driver the block gets under rule 1, or none when it keeps its Windows driver.
std::optional<std::string_view> kept_driver(const BlockPlan& block);

}  // namespace drvlist
