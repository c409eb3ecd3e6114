/*
 * Matches the old map's drivers with the vendor blocks of the new map through their shared cards.
 * start_update_plan indexes the old entries by card, plan_device_line gathers device lines into
 * blocks, and settle_update_plan, run once after the last line, lists the user's drivers that
 * kept_driver judges. Those lists are views into the old map's strings, which must stay unchanged
 * meanwhile.
 */
#include "map/update_plan.h"

namespace drvlist {

void start_update_plan(UpdatePlan& plan, const OldMap& old_map) {
  plan.old_map = &old_map;
  // Each user's driver once per card: the first entry that gives it to the card.
  std::unordered_map<CardId, std::unordered_set<std::string_view>> users_seen;
  for (std::size_t i = 0; i < old_map.drivers.size(); ++i) {
    const OldDriver& entry = old_map.drivers[i];
    for (std::uint16_t device : entry.devices) {
      CardId card = card_id(entry.vendor, device);
      std::vector<std::size_t>& entries = plan.drivers_of_card[card];
      // Entries come in rising order, so a card repeated within entry i finds i at the back.
      if (!entries.empty() && entries.back() == i) continue;
      entries.push_back(i);
      if (entry.users && users_seen[card].insert(entry.driver).second) {
        plan.users_of_card[card].push_back(i);
      }
    }
  }
}

void plan_device_line(UpdatePlan& plan, std::uint16_t vendor, std::optional<std::uint16_t> device) {
  if (plan.blocks.empty() || plan.blocks.back().vendor != vendor) {
    plan.blocks.push_back({vendor, {}, {}, {}});
  }
  if (!device) return;
  CardId card = card_id(vendor, *device);
  std::size_t block = plan.blocks.size() - 1;
  NewCard& seen = plan.new_cards[card];
  if (seen.blocks > 0 && seen.last_block == block) return;  // listed in this block already
  plan.blocks.back().cards.push_back(card);
  // Read before the count rises: the first block listing a card gets rank 0, the second 1.
  plan.blocks.back().ranks.push_back(seen.blocks);
  seen.blocks += 1;
  seen.last_block = block;
}

void settle_update_plan(UpdatePlan& plan) {
  std::unordered_set<std::string_view> in_block;
  for (BlockPlan& block : plan.blocks) {
    in_block.clear();
    for (CardId card : block.cards) {
      auto found = plan.users_of_card.find(card);
      if (found == plan.users_of_card.end()) continue;
      for (std::size_t entry : found->second) {
        std::string_view driver = plan.old_map->drivers[entry].driver;
        if (in_block.insert(driver).second) block.drivers.push_back(driver);
      }
    }
  }
}

std::optional<std::string_view> kept_driver(const BlockPlan& block) {
  // No driver and several drivers both give none.
  if (block.drivers.size() != 1) return std::nullopt;
  return block.drivers.front();
}

}  // namespace drvlist
