#pragma once
// Checked text files. Every write and close is checked; a failure stops the
// program with a report naming the file and the system's reason. Output is
// buffered and written in blocks of 64 KiB. A file may instead live in memory,
// so that the assembler and the emulator can be run in-process by tests and
// fuzzers.
//
// An output file is normally written as a new file beside the named one (the
// name followed by ".quambo-PID.part") and renamed over the name once it is
// complete, so that anyone reading the name, and a second run writing it at
// the same moment, sees one run's whole file and never two mixed. Where a new
// file would lose something of the old one (see create), it is written in
// place instead, cut just before the first write.
//
// A terminating signal is acted on before every write and after every write
// it cuts short, so that a pipe or terminal nobody reads never keeps the
// program from ending; on the way out for such a signal only plain files get
// the rest of their buffer.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quambo {

// True when a write to the descriptor may wait for a reader without end: a
// pipe, a FIFO, a terminal, a socket (a plain file or a disk never does).
bool mayWaitForReader(int descriptor);

class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Flushes and closes a file still open (errors ignored: we are unwinding) and
  // puts it in place under its name: a stop part-way leaves what was written so
  // far. A file whose writing failed is removed instead, and the old one stays.
  ~OutputFile();

  // Creates the named file, or starts its replacement; false, with errno set,
  // when it cannot be created. A plain file with one name, owned by us and
  // writable by us, with no extended attributes (access lists, labels), or a
  // name that is not there yet, is written as a new file and renamed over the
  // name at the close; a link, a device, a pipe, another user's file, one with
  // attributes, or one in a folder where no new file can be made, is opened as
  // it is and cut before the first write.
  bool create(const std::string& name);
  // Opens a file that collects its contents in memory (see contents()).
  void createInMemory(const std::string& name);
  // Writes to a descriptor that is already open (a copy of standard output);
  // `name` stands for it in reports. close() closes the descriptor.
  void attach(int descriptor, const std::string& name);

  bool isOpen() const { return open_; }
  const std::string& name() const { return name_; }
  int descriptor() const { return fd_; }  // -1 in memory

  void write(std::string_view text) {
    if (text.size() > capacity_ - size_) {
      writeLong(text);
      return;
    }
    std::memcpy(buffer_.get() + size_, text.data(), text.size());
    size_ += text.size();
    flushWhenFull();
  }
  void put(char c) { fill(c, 1); }
  void fill(char c, std::size_t count) {  // count copies of c
    if (count > capacity_ - size_) makeRoom(count);
    std::memset(buffer_.get() + size_, c, count);
    size_ += count;
    flushWhenFull();
  }
  void endLine() { write("\r\n"); }  // every file the system writes has CR LF line ends
  void writeLine(std::string_view text) {
    write(text);
    endLine();
  }
  // Writes the buffer out now and puts a new file in place under its name
  // (what follows is written to it there): after a flush the name shows
  // everything written so far.
  void flush();
  void close();  // flushes, closes and puts the file in place; checked

  // The new file being written while the name still shows the old one; empty
  // when writing in place (or after the file was put in place).
  const std::string& partName() const { return partName_; }

  // Everything written so far, for an in-memory file.
  std::string_view contents() const { return {buffer_.get(), size_}; }

 private:
  static constexpr std::size_t kBlockSize = 1 << 16;
  void flushBuffer();                     // everything buffered, written out
  void writeWholeBlocks();                // the buffer's whole blocks; the rest kept at its start
  void writeLong(std::string_view text);  // text that does not fit in the buffer's room
  void makeRoom(std::size_t count);       // room for count more bytes
  void startBuffer();                     // an empty buffer of the first size
  void writeOut(std::string_view bytes);  // all of it to the descriptor; checked
  void cutInPlace();                      // empties the file written in place; checked
  void putInPlace();
  void discardPart();
  // Writes the buffer's whole blocks out once it holds one; a file in memory keeps it all.
  void flushWhenFull() {
    if (size_ >= kBlockSize && !inMemory_) writeWholeBlocks();
  }

  std::string name_;             // the name as given, for reports
  std::string partName_;         // the new file renamed to name_ when done; empty in place
  int fd_ = -1;                  // the open descriptor; -1 in memory or when closed
  bool open_ = false;            // between create and close
  bool inMemory_ = false;        // contents kept in buffer_ instead of a file
  bool writeFailed_ = false;     // a write failed: the file is not whole
  bool cutPending_ = false;      // a plain file written in place, not cut yet
  bool waitsForReader_ = false;  // the descriptor may wait for a reader (mayWaitForReader)
  // Bytes not yet written (all of them, in memory). A file's buffer holds two
  // blocks, so that a block goes out as soon as one is full and the rest still
  // has room; in memory it grows.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;      // bytes of buffer_ in use
  std::size_t capacity_ = 0;  // bytes buffer_ holds
};

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens a readable regular file (or device); false when it cannot be opened or
  // is a directory. An open interrupted by a signal is tried again.
  bool open(const std::string& name);
  // Reads from the given bytes instead of a file; the bytes are copied.
  void openInMemory(const std::string& name, std::string_view bytes);
  // Reads from a descriptor that is already open (a copy of standard input);
  // `name` stands for it in reports. close() closes the descriptor.
  void attach(int descriptor, const std::string& name);

  bool isOpen() const { return open_; }
  const std::string& name() const { return name_; }
  int descriptor() const { return fd_; }  // -1 in memory

  // The next byte (0 to 255), or -1 at the end of the file.
  int get() {
    if (position_ == length_ && !refill()) return -1;
    return static_cast<unsigned char>(buffer_[position_++]);
  }
  // The next byte without taking it, or -1 at the end.
  int peek() {
    if (position_ == length_ && !refill()) return -1;
    return static_cast<unsigned char>(buffer_[position_]);
  }
  // The bytes read ahead and not taken yet, reading more when none are left;
  // empty at the end. They stay valid until more are read.
  std::string_view buffered() {
    if (position_ == length_ && !refill()) return {};
    return {buffer_.get() + position_, length_ - position_};
  }
  // Takes this many of the bytes buffered() showed.
  void skip(std::size_t count) { position_ += count; }
  // Reads the rest of the file into memory and closes its descriptor: for a
  // file that is about to be written while it is still being read.
  void readAllAhead();
  void close();

 private:
  bool refill();

  static constexpr std::size_t kReadSize = 1 << 16;

  std::string name_;   // the name as given, for reports
  int fd_ = -1;        // the open descriptor; -1 in memory or when closed
  bool open_ = false;  // between open and close
  // Bytes read and not all taken yet (the whole input in memory). Left
  // uninitialised: a read touches only the pages it fills, which for a short
  // source is one, not sixteen.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;  // bytes buffer_ holds
  std::size_t position_ = 0;  // next byte to take from buffer_
  std::size_t length_ = 0;    // bytes of buffer_ in use
};

// Reads the whole named file into `bytes`; false, with errno set, when it
// cannot be opened (or is a folder). A read that fails stops the program.
bool readWholeFile(const std::string& name, std::string& bytes);

}  // namespace quambo
