// Finding the next occurrence of a text in a read-only text view, down or up
// from its selection, wrapping once to the other end.
#pragma once

#include <optional>

namespace wirelens {

// Character positions, start <= end; an empty range is the caret.
struct TextRange {
  int start = 0;
  int end = 0;
  bool operator==(const TextRange&) const = default;
};

// The view being searched; the needle and the match options are the target's.
class ITextFindTarget {
 public:
  virtual ~ITextFindTarget() = default;
  virtual TextRange Selection() const = 0;
  virtual int TextLength() const = 0;
  // Down (from <= to): the first occurrence that starts at or after from and
  // ends by to. Up (from >= to): the last one that starts before from and not
  // before to.
  virtual std::optional<TextRange> Find(int from, int to, bool down) = 0;
  virtual void Select(TextRange range) = 0;
};

// One press of "Find": selects the next occurrence and returns true, or
// leaves the selection and returns false (the caller says so).
bool FindNextInText(ITextFindTarget& target, bool down);

}  // namespace wirelens
