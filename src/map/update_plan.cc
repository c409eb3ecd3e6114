#include "map/update_plan.h"

#include <algorithm>

namespace drvlist {

void start_update_plan(UpdatePlan& plan, const OldMap& old_map) {
  plan.old_map = &old_map;
  for (std::size_t i = 0; i < old_map.drivers.size(); ++i) {
    const OldDriver& entry = old_map.drivers[i];
    for (std::uint16_t device : entry.devices) {
      std::vector<std::size_t>& entries = plan.drivers_of_card[card_id(entry.vendor, device)];
      if (entries.empty() || entries.back() != i) entries.push_back(i);
    }
  }
}

void plan_device_line(UpdatePlan& plan, std::uint16_t vendor, std::optional<std::uint16_t> device) {
  if (plan.blocks.empty() || plan.blocks.back().vendor != vendor) {
    plan.blocks.push_back({vendor, {}, {}});
  }
  if (!device) return;
  CardId card = card_id(vendor, *device);
  std::vector<CardId>& cards = plan.blocks.back().cards;
  if (std::find(cards.begin(), cards.end(), card) == cards.end()) cards.push_back(card);
  plan.new_cards.insert(card);
}

void settle_update_plan(UpdatePlan& plan) {
  for (BlockPlan& block : plan.blocks) {
    for (CardId card : block.cards) {
      auto found = plan.drivers_of_card.find(card);
      if (found == plan.drivers_of_card.end()) continue;
      for (std::size_t entry : found->second) {
        const OldDriver& old = plan.old_map->drivers[entry];
        if (!old.users) continue;
        if (std::find(block.drivers.begin(), block.drivers.end(), old.driver) ==
            block.drivers.end()) {
          block.drivers.push_back(old.driver);
        }
      }
    }
  }
}

std::optional<std::string_view> kept_driver(const BlockPlan& block) {
  if (block.drivers.size() != 1) return std::nullopt;
  return block.drivers.front();
}

}  // namespace drvlist
