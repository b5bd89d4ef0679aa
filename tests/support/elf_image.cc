/*
 * Maps file offsets of a 64-bit ELF image to named regions. The constructor records the ELF
 * header, the program header table and the section header table as parts. It then adds each
 * section that has file bytes, named from the section-name table, and finally every sized function
 * and object symbol, turned from an address into a file offset. where() reports the first part
 * holding an offset plus the symbol covering it, and symbol() looks up a symbol's byte range by
 * name.
 */
#include "tests/support/elf_image.h"

#include <elf.h>
#include <string.h>

#include <algorithm>

namespace test_support {

ElfImage::ElfImage(const std::string& image) {
  // An image that is too short, has the wrong magic or is 32-bit leaves parts_ empty, which
  // where() reports as "".
  if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, 4, ELFMAG) != 0 || image[EI_CLASS] != ELFCLASS64)
    return;
  Elf64_Ehdr h;
  memcpy(&h, image.data(), sizeof h);
  parts_.push_back({0, sizeof h, "ELF header, read by the loader"});
  parts_.push_back({h.e_phoff, h.e_phoff + uint64_t(h.e_phnum) * h.e_phentsize, "program headers, read by the loader"});
  parts_.push_back({h.e_shoff, h.e_shoff + uint64_t(h.e_shnum) * h.e_shentsize, "section headers"});
  // The three header parts stay even when these checks fail, so where() can still name bytes the
  // loader reads. The checks make sure the whole section table and its name-table index lie inside
  // the image before it is copied.
  if (h.e_shentsize != sizeof(Elf64_Shdr) || h.e_shoff > image.size() ||
      uint64_t(h.e_shnum) * sizeof(Elf64_Shdr) > image.size() - h.e_shoff || h.e_shstrndx >= h.e_shnum)
    return;
  std::vector<Elf64_Shdr> sections(h.e_shnum);
  memcpy(sections.data(), image.data() + h.e_shoff, h.e_shnum * sizeof(Elf64_Shdr));
  const auto name_at = [&](const Elf64_Shdr& table, uint32_t at) {
    // A name offset that falls outside the image gives "?" instead of a string.
    if (table.sh_offset >= image.size() || at >= image.size() - table.sh_offset) return std::string("?");
    return std::string(image.c_str() + table.sh_offset + at);
  };
  for (const Elf64_Shdr& sh : sections) {
    // NOBITS sections have no bytes in the file, so they are skipped, as are empty sections and
    // sections at offset 0.
    if (sh.sh_type == SHT_NOBITS || sh.sh_size == 0 || sh.sh_offset == 0) continue;
    parts_.push_back({sh.sh_offset, sh.sh_offset + sh.sh_size, name_at(sections[h.e_shstrndx], sh.sh_name)});
  }
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size() || table.sh_offset > image.size())
      continue;
    const uint64_t end = std::min<uint64_t>(table.sh_offset + table.sh_size, image.size());
    for (uint64_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= end; at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      memcpy(&sym, image.data() + at, sizeof sym);
      const int type = ELF64_ST_TYPE(sym.st_info);
      if ((type != STT_FUNC && type != STT_OBJECT) || sym.st_size == 0 || sym.st_shndx >= sections.size()) continue;
      const Elf64_Shdr& in = sections[sym.st_shndx];
      if (in.sh_type == SHT_NOBITS || sym.st_value < in.sh_addr) continue;
      // Address to file offset: a symbol at sh_addr + 0x10 in a section stored at file offset
      // 0x1000 starts at 0x1010.
      const uint64_t start = in.sh_offset + (sym.st_value - in.sh_addr);
      symbols_.push_back({start, start + sym.st_size, name_at(sections[table.sh_link], sym.st_name)});
    }
  }
  // Sorting by start lets where() binary-search for the last symbol that begins at or before an
  // offset.
  std::sort(symbols_.begin(), symbols_.end(), [](const Part& a, const Part& b) { return a.start < b.start; });
}

std::string ElfImage::where(size_t at) const {
  if (parts_.empty()) return "";
  std::string part = "between sections";
  // The first matching part wins, in the order added: headers first, then sections.
  for (const Part& p : parts_)
    if (at >= p.start && at < p.end) {
      part = p.name;
      break;
    }
  auto next = std::upper_bound(symbols_.begin(), symbols_.end(), at,
                               [](size_t at, const Part& p) { return at < p.start; });
  // Only the nearest symbol starting at or before the offset is checked. With symbols
  // [0x1000,0x1040) and [0x1080,0x10c0), offset 0x1050 gets no symbol name.
  if (next != symbols_.begin() && at < std::prev(next)->end) part += " (" + std::prev(next)->name + ")";
  return part;
}

ElfImage::Range ElfImage::symbol(const std::string& name) const {
  for (const Part& p : symbols_)
    if (p.name == name) return {p.start, p.end};
  return {};
}

}  // namespace test_support
