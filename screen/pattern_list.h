// The global pattern numbering: the pictures in use, kernel first, their patterns numbered
// one after another across pictures. Scripts draw patterns by these numbers.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/picture_file.h"
#include "screen/picture_cache.h"

namespace brova::screen {

// What a drawer needs of one pattern.
struct TPatternLook {
  std::shared_ptr<const platform::TPicture> picture; // kept alive while anyone draws from it
  uint64_t pictureId = 0; // unique per loaded picture version, never reused (texture cache key)
  int32_t left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
  uint32_t keyColor = 0; // pixels of this colour are transparent when the pattern is drawn
};

class TPatternList {
public:
  // False when there is no such pattern.
  bool LookUp(int32_t number, TPatternLook& out) const;
  int32_t Count() const { return int32_t(numbers_.size()); }
  // (0, 0) when there is no such pattern.
  std::pair<int32_t, int32_t> Size(int32_t number) const;
  // (picture index, index within the picture); (-1, -1) when there is no such pattern.
  std::pair<int32_t, int32_t> Find(int32_t number) const;
  int32_t PictureCount() const { return int32_t(pictures_.size()); }

  // Appends a picture file's patterns and returns the first one's number. A picture that is
  // missing or cannot be read is reported (each text once) and the substitute stands in.
  // `owner` (non-zero) marks who added it; see HasPictureOf.
  int32_t AddPicture(const std::string& path, uint64_t owner = 0);
  // The first number of the picture `owner` added, when it is still in the list.
  bool HasPictureOf(uint64_t owner, int32_t& firstNumber) const;
  // Removes the picture holding `number` and every later one; nothing when there is no
  // such pattern.
  void Truncate(int32_t number);

  // The file drawn in place of a picture that cannot be used, by default kernel/images/404.bmp
  // of the program folder; when it cannot be read either, the same picture drawn in memory.
  void SetSubstitutePath(std::string path) { substitutePath_ = std::move(path); }
  TPictureCache& cache() { return cache_; }

private:
  struct TPictureEntry {
    std::shared_ptr<const TPatternSheet> sheet;
    int32_t first = 0;
    uint64_t owner = 0;
  };
  struct TNumber {
    int32_t picture, local;
  };
  std::shared_ptr<const TPatternSheet> Substitute();
  // Shows a message unless the same text was shown before, so a page that reloads or a
  // drawer that asks every frame cannot pile up message boxes.
  void ShowOnce(const std::string& text) const;

  std::vector<TPictureEntry> pictures_;
  std::vector<TNumber> numbers_; // a table by global number, so lookup is no walk
  TPictureCache cache_;
  std::string substitutePath_;
  std::shared_ptr<const TPatternSheet> drawnSubstitute_;
  mutable std::set<std::string> shown_;
  mutable std::vector<bool> farPictureShown_; // by picture index, for the "??" message
};

} // namespace brova::screen
