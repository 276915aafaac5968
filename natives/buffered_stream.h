// Buffered byte streams over the host's files: what FileReader, FileWriter, ResourceReader and
// ResourceWriter hold as their built-in object. Each owns its file and closes it when freed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/native_object.h"

namespace brova {

class TBufferedStream : public TNativeObject {
public:
  static constexpr NativeKind kKind = NativeKind::Stream;
  static constexpr size_t kBufferSize = 4096;

  ~TBufferedStream() override;
  const char* NativeClassName() const override { return "TBufferedStream"; }

  // Frees the file.
  virtual void Close();
  const std::string& Path() const { return path_; }

protected:
  TBufferedStream(int fd, std::string path);

  int fd_;
  std::string path_;
  std::array<uint8_t, kBufferSize> buffer_;
  size_t position_ = 0; // the fill position
};

class TBufferedOutputStream : public TBufferedStream {
public:
  // Writes what is still buffered; a write failure is not raised here.
  ~TBufferedOutputStream() override;
  void Write(const void* bytes, size_t n);
  // Raises EScriptError when the file does not take every byte.
  void Flush();
  // Flushes, then frees the file even when the flush raised.
  void Close() override;

  // Closes every output stream still open, so that what a game wrote reaches its files when
  // the program ends without the streams being freed. A failed flush is not raised.
  static void CloseAll();

protected:
  TBufferedOutputStream(int fd, std::string path);

  bool write_failed_ = false; // some bytes never reached the file
};

class TBufferedInputStream : public TBufferedStream {
public:
  // Copies up to n bytes; fewer only at the end of the file.
  size_t Read(void* dst, size_t n);
  bool ReadByte(uint8_t& byte) { return Read(&byte, 1) == 1; }
  bool Eof() const { return position_ >= filled_; }

protected:
  // The first buffer is read at creation.
  TBufferedInputStream(int fd, std::string path);
  void Fill();

  size_t filled_ = 0;
};

class TFileReader final : public TBufferedInputStream {
public:
  // Opened read-only; null when the file cannot be opened.
  static std::unique_ptr<TFileReader> Open(const std::string& path);
  const char* NativeClassName() const override { return "TFileReader"; }

private:
  using TBufferedInputStream::TBufferedInputStream;
};

// Writes to a temporary file beside the target and renames it into place at close, so a crash,
// a full disk or a failed write never leaves half a file where the old one was: until the close
// the old file stays as it was, and after it the new one is there whole.
class TFileWriter final : public TBufferedOutputStream {
public:
  // Null when the temporary file cannot be created.
  static std::unique_ptr<TFileWriter> Create(const std::string& path);
  // Commits what was written, as a close does; a failure is not raised here.
  ~TFileWriter() override;
  const char* NativeClassName() const override { return "TFileWriter"; }
  // Flushes and renames the temporary file over the target. Raises EScriptError when a byte
  // did not reach the disk or the rename failed; the target is then left as it was.
  void Close() override;

private:
  TFileWriter(int fd, std::string path, std::string temporary);
  // Removes the temporary file: nothing of it becomes the target.
  void Discard();

  std::string temporary_; // empty once committed or discarded
};

} // namespace brova
