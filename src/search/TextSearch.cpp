#include "search/TextSearch.h"

namespace wirelens {

bool FindNextInText(ITextFindTarget& target, bool down) {
  const TextRange selection = target.Selection();
  const int length = target.TextLength();
  const int startingPoint = down ? selection.start : selection.end;
  // Down from a hit starts one character into it, so overlapping
  // occurrences are found one after the other.
  const int skip = selection.start == selection.end ? 0 : 1;
  std::optional<TextRange> hit =
      down ? target.Find(selection.start + skip, length, true) : target.Find(selection.start, 0, false);
  // The wrap is silent; from the very start there is nothing left to wrap to.
  if (!hit && startingPoint > 0) {
    hit = down ? target.Find(0, startingPoint, true) : target.Find(length, startingPoint, false);
  }
  if (hit) target.Select(*hit);
  return hit.has_value();
}

}  // namespace wirelens
