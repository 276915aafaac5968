/*
 * Keeps the global pattern numbering. AddPicture takes a cut sheet from the cache, or the
 * substitute, and records it with its first global number. It then appends one (picture, local)
 * pair per pattern to numbers_, so Find maps a number by indexing. LookUp and Size read a pattern
 * through that pair, and Truncate drops a picture and all later ones by shortening both vectors.
 * Each message goes through ShowOnce, so each distinct text appears once per list.
 */
#include "screen/pattern_list.h"

#include "platform/message_sink.h"
#include "resources/boot.h"
#include "runtime/progress_note.h"
#include "screen/substitute_picture.h"
#include "tools/path_functions.h"
#include "tools/translate.h"

namespace brova::screen {
namespace {
// Pictures beyond this index are unusual enough that a lookup names the index once.
constexpr int32_t kFarPictureIndex = 200;
} // namespace

std::pair<int32_t, int32_t> TPatternList::Find(int32_t number) const {
  if (number < 0 || number >= Count()) return {-1, -1};
  const TNumber& n = numbers_[size_t(number)];
  if (n.picture > kFarPictureIndex) {
    if (farPictureShown_.size() <= size_t(n.picture))
      farPictureShown_.resize(size_t(n.picture) + 1);
    if (!farPictureShown_[size_t(n.picture)]) {
      farPictureShown_[size_t(n.picture)] = true;
      ShowOnce(std::to_string(n.picture) + "??");
    }
  }
  return {n.picture, n.local};
}

bool TPatternList::LookUp(int32_t number, TPatternLook& out) const {
  auto [picture, local] = Find(number);
  if (picture < 0) return false;
  const TPatternSheet& sheet = *pictures_[size_t(picture)].sheet;
  const TPatElem& p = sheet.patterns[size_t(local)];
  out.picture = sheet.picture;
  out.pictureId = sheet.pictureId;
  out.left = p.left;
  out.top = p.top;
  out.right = p.right;
  out.bottom = p.bottom;
  out.keyColor = p.keyColor;
  return true;
}

std::pair<int32_t, int32_t> TPatternList::Size(int32_t number) const {
  auto [picture, local] = Find(number);
  if (picture < 0) return {0, 0};
  const TPatElem& p = pictures_[size_t(picture)].sheet->patterns[size_t(local)];
  return {p.right - p.left, p.bottom - p.top};
}

int32_t TPatternList::AddPicture(const std::string& path, uint64_t owner) {
  std::string reason;
  std::shared_ptr<const TPatternSheet> sheet = cache_.Get(path, reason);
  if (!sheet) {
    std::error_code ec;
    ShowOnce(std::filesystem::exists(path, ec)
                 ? path + Translate(": the picture cannot be read (") + reason + ")."
                 : path + Translate(": No such bmp/png file."));
    sheet = Substitute();
  }
  // The first number is the count before appending: with 10 numbers and a 3-pattern sheet, numbers
  // 10 to 12 map to the new picture's locals 0 to 2, and 10 is returned.
  const int32_t first = Count();
  const int32_t picture = PictureCount();
  pictures_.push_back({sheet, first, owner});
  for (int32_t local = 0; local < int32_t(sheet->patterns.size()); ++local)
    numbers_.push_back({picture, local});
  return first;
}

bool TPatternList::HasPictureOf(uint64_t owner, int32_t& firstNumber) const {
  // Owner 0 marks an unowned picture and never matches; otherwise the earliest picture with that
  // owner wins.
  if (owner == 0) return false;
  for (const TPictureEntry& entry : pictures_)
    if (entry.owner == owner) {
      firstNumber = entry.first;
      return true;
    }
  return false;
}

void TPatternList::Truncate(int32_t number) {
  if (number < 0 || number >= Count()) return;
  const TNumber n = numbers_[size_t(number)];
  // Both vectors are cut at the picture's start. For example, number 12 in picture 2, whose first
  // number is 10, leaves numbers 0 to 9 and pictures 0 and 1, and Truncate(0) empties the list.
  numbers_.resize(size_t(pictures_[size_t(n.picture)].first));
  pictures_.resize(size_t(n.picture));
}

std::shared_ptr<const TPatternSheet> TPatternList::Substitute() {
  std::string path = substitutePath_;
  // The order is the set path, then the program folder's path, then a picture drawn in memory once
  // and shared by every later failure.
  if (path.empty() && !BootState().programDir.empty())
    path = JoinPath(kSubstitutePicturePath, BootState().programDir);
  std::string reason;
  if (!path.empty())
    if (std::shared_ptr<const TPatternSheet> sheet = cache_.Get(path, reason)) return sheet;
  if (!drawnSubstitute_) drawnSubstitute_ = MakePatternSheet(DrawSubstitutePicture(), {});
  return drawnSubstitute_;
}

void TPatternList::ShowOnce(const std::string& text) const {
  // When the text is already in shown_, insert reports no insertion and nothing is shown.
  if (!shown_.insert(text).second) return;
  ProgressNote(text);
  platform::ShowMessage(text);
}

} // namespace brova::screen
