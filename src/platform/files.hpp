#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dotwright::platform {

// A file opened for reading at any offset.
class InputFile {
public:
    virtual ~InputFile() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads up to `n` bytes at `offset`; fewer only where the file ends.
    virtual std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) = 0;
    // Whether its bytes come once, so that opening its path again would not give them again.
    virtual bool IsStream() const { return false; }
    // Whether ReadAt may be called from several threads at once.
    virtual bool ReadsConcurrently() const { return false; }
    // Says that from here on the reader moves forward and reads each byte at most once
    // more: a stream then lets go of what lies before a read once it has been read past,
    // so that a picture through a pipe holds no more than one from a file.
    virtual void LetGoOnceRead() {}
};

// Opens `path`; throws FileError "Cannot open file "FULL-PATH". REASON".
std::unique_ptr<InputFile> OpenInputFile(const std::string& path);

// Opens `path` as OpenInputFile does; nullptr when it cannot be opened, with no message.
std::unique_ptr<InputFile> TryOpenInputFile(const std::string& path);

// A file held in memory, for tests and fuzzing.
std::unique_ptr<InputFile> MemoryInputFile(std::vector<std::uint8_t> bytes);

// A stream (a pipe, FIFO, terminal or device) read only as far as its reader asks: the
// bytes that came are kept for reading again (until LetGoOnceRead), counted in the
// working memory, so that a stream that never ends is refused at --max-memory. Its
// Size() is the most a file can hold, since the end is known only when it comes; ReadAt
// returns fewer bytes there, which readers take as the file ending early. `read` fills
// up to `n` bytes and returns how many, 0 at the end, and throws FileError when the
// stream fails.
std::unique_ptr<InputFile> StreamInputFile(std::function<std::size_t(void* dst, std::size_t n)> read);

// `file` read through another owner, so that its opener keeps a hold on it too.
std::unique_ptr<InputFile> SharedInputFile(std::shared_ptr<InputFile> file);

// Opens a picture for the dotwright command: a regular file as OpenInputFile does,
// anything else that can be read (a FIFO, /dev/stdin, a process substitution, a device)
// as a stream. Throws FileError "Cannot open file "FULL-PATH". REASON"; a failed read
// is "Cannot read file "FULL-PATH". REASON".
std::unique_ptr<InputFile> OpenPictureInput(const std::string& path);

// Standard input as a stream; a failed read is "Cannot read standard input. REASON".
std::unique_ptr<InputFile> StandardInputStream();

// Where output text goes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const char* data, std::size_t n) = 0;
};

// An output file that appears under its name only when complete: the bytes go to a
// temporary file beside the target, and Commit moves it over the target, which takes
// the old file's permission bits, owner and group (attributes and security descriptor
// on Windows) where the process may set them. Dropped without Commit, or ended by an
// interrupt (SIGINT, SIGTERM, SIGHUP; Ctrl-C or a closed console), it removes the
// temporary file and leaves the target as it was.
class OutputFile : public ByteSink {
public:
    virtual void Commit() = 0;
};

// While one lives, the interrupts that end a run wait (their cleanup with them): the
// outputs committed meanwhile are all in place before one takes effect, so a signal
// leaves all of them new or all of them old.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// `path` is resolved first: links are followed to the file they lead to (the links
// stay), and a device, FIFO or socket (on Windows a reserved device name) is written
// in place, with no temporary file. A folder, or a file the process may not write, is
// refused. Throws FileError "Cannot create file "FULL-PATH". REASON"; later failures
// are "Cannot write file "FULL-PATH". REASON". Messages name `path`, never the
// temporary file or a link's target.
std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path);

// True when nothing at all is at `path` (no file, folder or link), so that a file in
// it cannot be made until its folder is.
bool IsMissing(const std::string& path);

// Makes a write past the system's limit on a file's size fail with that error ("File too
// large"), as every failed write does, rather than end the process with no word and its
// temporary files left (SIGXFSZ); nothing where the system has no such signal.
void WritesPastTheSizeLimitFail();

// True when both paths name one existing file (also through links or other spellings).
bool IsSameFile(const std::string& a, const std::string& b);

// True when writing `a` and writing `b` would reach one file: IsSameFile, or, for
// files not there yet, one name once links and other spellings are resolved.
bool IsSameDestination(const std::string& a, const std::string& b);

}  // namespace dotwright::platform
