// What the ribbon shows, as data: pages, groups, buttons with their sizes,
// pictures, screen tips and drop-down lists, the right-hand buttons and the
// quick access bar.
#pragma once

#include <vector>

namespace wirelens {

struct RibbonDropItem {
  int command;  // 0 is a separator
  int captionString;
};

struct RibbonButtonSpec {
  int command;
  int captionString;
  bool large;
  int picture;
  int tipString;  // the screen tip's text
  std::vector<RibbonDropItem> dropDown;
};

struct RibbonGroupSpec {
  int groupId;
  int captionString;
  int picture;  // shown when the group is collapsed
  std::vector<RibbonButtonSpec> buttons;
};

struct RibbonPageSpec {
  const char* caption;
  std::vector<RibbonGroupSpec> groups;
};

// A button of the title row: caption and tip given as texts.
struct RibbonTitleButtonSpec {
  int command;
  const char* caption;
  int picture;
  const char* tip;
};

const std::vector<RibbonPageSpec>& RibbonPages();
const std::vector<RibbonTitleButtonSpec>& RibbonRightButtons();
const std::vector<RibbonTitleButtonSpec>& RibbonQuickAccess();

}  // namespace wirelens
