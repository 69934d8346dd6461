#pragma once
// The symbol table. The source is read once, so a label may be used before
// its definition: such a use cannot be resolved yet, so it leaves a forward
// reference naming the byte that got the partly computed value and the sign
// with which the label entered it. Defining the label walks its chain and adds
// the value into every recorded byte; what is still undefined after END is
// reported by the table listing.
//
// The table is a list in the order the listing needs (newest name first) with
// a hash index beside it for lookup.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "assembler/name_index.h"
#include "assembler/symbol_name.h"
#include "common/large_block.h"
#include "common/machine_memory.h"

namespace quambo {

struct Assembler;

inline constexpr std::uint32_t kNoReference = 0xFFFFFFFF;  // the end of a reference chain

struct ForwardReference {
  std::uint8_t address = 0;           // the Memory address of the byte to patch
  std::int8_t sign = 1;               // +1 or -1: how the name entered that byte's value
  std::uint32_t next = kNoReference;  // the next (older) reference of the same name
};

// The members are in the order that packs them into 24 bytes: a large
// source has tens of thousands of names, and their entries share the cache
// with everything else.
struct SymbolEntry {
  SymbolName name = kBlankName;             // the label
  std::int64_t firstUseLine = 0;            // the source line of its first use while undefined
  std::uint32_t references = kNoReference;  // first of its forward references, newest first
  bool defined = false;                     // the label has a value
  std::uint8_t value = 0;                   // its value, while defined
  std::uint8_t firstUseColumn = 0;          // and that use's column (0 for none known)
};
static_assert(sizeof(SymbolEntry) == 24);

// A list of plain records that grows by doubling. While small it grows with
// realloc: a block then grows where it is or is moved by the system's page
// tables, so growing neither copies the entries nor touches their pages
// again, where a vector's growth copies every entry into fresh memory that
// faults page by page (a large source has tens of thousands of names). Past
// 512 KiB it moves once into a block of at least 2 MiB, huge pages where the
// system has them: each further doubling is one copy into a few large faults.
template <typename Record>
class GrowingList {
  static_assert(std::is_trivially_copyable_v<Record> && std::is_trivially_destructible_v<Record>);

 public:
  std::size_t size() const { return size_; }
  Record& operator[](std::size_t i) { return records_[i]; }
  const Record& operator[](std::size_t i) const { return records_[i]; }
  // A new record at the end, value-initialised.
  Record& emplace_back() {
    if (size_ == capacity_) grow();
    return *::new (records_ + size_++) Record{};
  }
  void clear() {
    small_.reset();
    large_ = LargeBlock();
    records_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

 private:
  struct FreeMemory {
    void operator()(Record* records) const { std::free(records); }
  };
  [[gnu::noinline]] void grow() {
    std::size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
    const std::size_t bytes = capacity * sizeof(Record);
    if (bytes <= kLargeFrom) {
      void* const grown = std::realloc(small_.get(), bytes);
      if (grown == nullptr) throw std::bad_alloc();
      (void)small_.release();  // realloc has freed or kept the old block
      small_.reset(static_cast<Record*>(grown));
      records_ = small_.get();
    } else {
      LargeBlock block(std::max(bytes, LargeBlock::kHugePage));
      capacity = block.size() / sizeof(Record);
      std::memcpy(block.data(), records_, size_ * sizeof(Record));
      small_.reset();
      large_ = std::move(block);
      records_ = static_cast<Record*>(large_.data());
    }
    capacity_ = capacity;
  }
  static constexpr std::size_t kLargeFrom = std::size_t{512} << 10;
  std::unique_ptr<Record, FreeMemory> small_;  // the records up to kLargeFrom bytes
  LargeBlock large_;                           // and from then on
  Record* records_ = nullptr;                  // in whichever holds them
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct SymbolTable {
  GrowingList<SymbolEntry> entries;             // in order of creation; the listing runs backwards
  NameIndex index;                              // name to position in entries
  std::vector<ForwardReference> references;     // storage of every reference chain
  std::uint32_t freeReferences = kNoReference;  // chain of patched references, for reuse
};

// What a use of a name gives.
struct SymbolUse {
  std::uint8_t value = 0;  // the label's value, or 0 while it has none
  bool defined = false;    // it had a value
};

void clearSymbolTable(SymbolTable& table);

// Gives the name a value, patching every byte that used it; refuses a name of
// the mnemonic table while mnemonics are reserved.
void defineLabel(Assembler& assembler, const SymbolName& name, std::uint8_t value);

// Reads a label for the byte at the location counter; a label without a value
// gives 0 and leaves a forward reference to that byte with the given sign. The
// first such use is kept (the line, and `column`, where the term begins) for the
// report of a name that stays undefined.
SymbolUse useSymbol(Assembler& assembler, const SymbolName& name, int sign, std::uint8_t column);

// useSymbol's use of a label without a value, for a caller that has found
// its entry already: the forward reference, and the first use if it is one.
void referToUndefined(Assembler& assembler, std::uint32_t position, int sign, std::uint8_t column);

// Adds sign times value into every byte of the chain; the chain's records go
// back to the table's store for reuse.
void backpatch(SymbolTable& table, Memory& memory, std::uint32_t chain, std::uint8_t value);

// The symbol table section of the listing (or, quiet, the undefined-name lines).
void listSymbolTable(Assembler& assembler);

}  // namespace quambo
