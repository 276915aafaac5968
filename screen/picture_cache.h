// Pictures cut into patterns, kept by file path for the whole run and cut again only when
// the file's modification time changes. Entries are shared: a drawer holding one keeps it
// alive when a reload replaces it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/picture_file.h"
#include "screen/frame_detection.h"

namespace brova::screen {

// One version of a picture with its patterns.
struct TPatternSheet {
  std::shared_ptr<const platform::TPicture> picture;
  uint64_t pictureId = 0; // unique per loaded picture version, never reused
  std::vector<TPatElem> patterns;
};

// A sheet cut from a picture in memory, with a fresh picture id.
std::shared_ptr<const TPatternSheet> MakePatternSheet(platform::TPicture picture,
                                                      const std::function<void()>& betweenRows);

class TPictureCache {
public:
  // The sheet of a picture file; null with the reason when the file is missing or is not a
  // picture that can be read.
  std::shared_ptr<const TPatternSheet> Get(const std::string& path, std::string& error);
  // Called during long cuts (see CutPatterns).
  void SetBetweenRows(std::function<void()> betweenRows) { betweenRows_ = std::move(betweenRows); }
  // How many files were read and cut since the cache was made.
  int32_t cuts() const { return cuts_; }

private:
  struct TEntry {
    std::filesystem::file_time_type age;
    std::shared_ptr<const TPatternSheet> sheet;
  };
  std::unordered_map<std::string, TEntry> entries_;
  std::function<void()> betweenRows_;
  int32_t cuts_ = 0;
};

} // namespace brova::screen
