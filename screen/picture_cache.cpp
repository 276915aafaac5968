/*
 * Reads picture files into pattern sheets and keeps each one by path together with the file's
 * modification time. Get checks that time on every call and reads and cuts the file again only
 * when it differs. MakePatternSheet gives every sheet, cached or substitute, the next id from one
 * counter, starting at 1.
 */
#include "screen/picture_cache.h"

#include <atomic>

namespace brova::screen {

std::shared_ptr<const TPatternSheet> MakePatternSheet(platform::TPicture picture,
                                                      const std::function<void()>& betweenRows) {
  static std::atomic<uint64_t> lastId{0};
  auto sheet = std::make_shared<TPatternSheet>();
  sheet->patterns = CutPatterns(picture, betweenRows);
  sheet->picture = std::make_shared<const platform::TPicture>(std::move(picture));
  sheet->pictureId = ++lastId;
  return sheet;
}

std::shared_ptr<const TPatternSheet> TPictureCache::Get(const std::string& path,
                                                        std::string& error) {
  std::error_code ec;
  const std::filesystem::file_time_type age = std::filesystem::last_write_time(path, ec);
  // When the time cannot be read, the entry is dropped, so a file that comes back later is read
  // afresh.
  if (ec) {
    entries_.erase(path);
    error = "no such file";
    return nullptr;
  }
  if (auto it = entries_.find(path); it != entries_.end()) {
    if (it->second.age == age) return it->second.sheet;
    // The stale entry is removed before reading, so if the read fails no old sheet is left under
    // this path.
    entries_.erase(it);
  }
  platform::TPicture picture;
  if (!platform::LoadPictureFile(path, picture, error)) return nullptr;
  ++cuts_;
  std::shared_ptr<const TPatternSheet> sheet = MakePatternSheet(std::move(picture), betweenRows_);
  entries_[path] = TEntry{age, sheet};
  return sheet;
}

} // namespace brova::screen
