#include "screen/frame_detection.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/host_clock.h"
#include "runtime/progress_note.h"

namespace brova::screen {
namespace {

bool SameColour(uint32_t a, uint32_t b) {
  int32_t distance = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    distance += std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF));
  return distance <= kSameColourDistance;
}

class TSheetCutter {
public:
  explicit TSheetCutter(const platform::TPicture& picture)
      : picture_(picture), w_(picture.width), h_(picture.height), marked_(picture.pixels.size()),
        cover_(size_t(w_)), nextFree_(size_t(w_) + 1) {
    const uint32_t background = picture.pixels.empty() ? 0 : picture.pixels[0];
    for (size_t i = 0; i < marked_.size(); ++i)
      marked_[i] = !SameColour(picture.pixels[i], background);
  }

  std::vector<TPatElem> Run(const std::function<void()>& betweenRows) {
    uint64_t rowStarted = platform::TicksMs();
    for (int32_t y = 0; y < h_; ++y) {
      if (betweenRows && platform::TicksMs() - rowStarted > 100) {
        betweenRows();
        rowStarted = platform::TicksMs();
      }
      StartRow(y);
      const uint8_t* row = &marked_[size_t(y) * size_t(w_)];
      for (int32_t x = 0; x < w_;) {
        if (!row[x]) {
          ++x;
          continue;
        }
        if (int32_t owner = cover_[size_t(x)]; owner >= 0) {
          // Past the pattern's frame, and always forward: a stray pixel just right of the
          // frame lies in the widened rectangle too.
          x = std::max(x + 1, found_[size_t(owner)].right + 1);
          continue;
        }
        if (!AddFrame(x, y)) {
          ProgressNote("fail to q");
          return WholePicture();
        }
      }
    }
    return found_.empty() ? WholePicture() : std::move(found_);
  }

private:
  bool Marked(int32_t x, int32_t y) const { return marked_[size_t(y) * size_t(w_) + size_t(x)]; }

  // The frame whose top-left corner is at (x, y); false when it cannot be closed or holds
  // nothing. The left and bottom borders are not checked.
  bool AddFrame(int32_t x, int32_t y) {
    int32_t c = x;
    while (c < w_ - 1 && Marked(c, y)) ++c;
    // Only a top edge that runs into the picture's edge cannot be closed; a border with one
    // column of background beside the edge is a frame like any other.
    if (Marked(c, y)) return false;
    const int32_t r = c - 1;
    int32_t row = y;
    for (; row < h_ - 1 && Marked(r, row); ++row)
      if (Marked(r + 1, row)) return false;
    const int32_t b = row - 1;
    const int32_t insideWidth = r - x - 1, insideHeight = b - y - 1;
    if (insideWidth < 1 || insideHeight < 1) {
      ProgressNote("(" + std::to_string(x) + "," + std::to_string(y) + ")-(" +
                   std::to_string(insideWidth) + "," + std::to_string(insideHeight) + ")");
      return false;
    }
    found_.push_back({x + 1, y + 1, r, b, Pixel(x, y)});
    active_.push_back(int32_t(found_.size() - 1));
    Cover(int32_t(found_.size() - 1));
    return true;
  }

  uint32_t Pixel(int32_t x, int32_t y) const {
    return picture_.pixels[size_t(y) * size_t(w_) + size_t(x)];
  }

  std::vector<TPatElem> WholePicture() const { return {{1, 1, w_, h_, Pixel(0, 0)}}; }

  // Which pattern's widened rectangle holds each column of row y: the first in detection
  // order, as a lookup table rebuilt per row from the patterns still reaching it, so a row
  // costs its width plus its patterns however many patterns the sheet has.
  void StartRow(int32_t y) {
    // Patterns found on the row before are in the table already; it changes only when one
    // stops reaching down to this row.
    if (std::erase_if(active_, [&](int32_t i) { return found_[size_t(i)].bottom + 1 < y; }) == 0 &&
        y > 0)
      return;
    std::fill(cover_.begin(), cover_.end(), -1);
    for (size_t i = 0; i < nextFree_.size(); ++i) nextFree_[i] = int32_t(i);
    for (int32_t i : active_) Cover(i);
  }

  // Gives the pattern the columns of its widened rectangle that no earlier one holds.
  void Cover(int32_t index) {
    const TPatElem& p = found_[size_t(index)];
    const int32_t last = std::min(p.right + 1, w_ - 1);
    for (int32_t x = FirstFree(std::max(p.left - 1, 0)); x <= last; x = FirstFree(x + 1)) {
      cover_[size_t(x)] = index;
      nextFree_[size_t(x)] = x + 1;
    }
  }

  // The first column at or after x that no pattern holds yet (w_ when none).
  int32_t FirstFree(int32_t x) {
    int32_t root = x;
    while (nextFree_[size_t(root)] != root) root = nextFree_[size_t(root)];
    while (nextFree_[size_t(x)] != root) {
      int32_t next = nextFree_[size_t(x)];
      nextFree_[size_t(x)] = root;
      x = next;
    }
    return root;
  }

  const platform::TPicture& picture_;
  const int32_t w_, h_;
  std::vector<uint8_t> marked_; // 1 where the pixel is not the background colour
  std::vector<TPatElem> found_;
  std::vector<int32_t> active_;   // patterns whose widened rectangle reaches the current row
  std::vector<int32_t> cover_;    // per column of the current row: its pattern, or -1
  std::vector<int32_t> nextFree_; // per column: a later column that may be free
};

} // namespace

std::vector<TPatElem> CutPatterns(const platform::TPicture& picture,
                                  const std::function<void()>& betweenRows) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != size_t(picture.width) * size_t(picture.height))
    return {};
  return TSheetCutter(picture).Run(betweenRows);
}

} // namespace brova::screen
