// The bytes of one configuration file, assembled from pieces of table images.
// Every piece is copied through here so that no output reads outside its file
// buffer: of a piece that would reach past the buffer end only the bytes that
// exist are copied, the rest stays zero, the file keeps its size, and one
// warning per file names the table and file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ConfigSource.h"

class CByteSource;
class CTableImage;
class CSourceNotes;

class COutputImage {
public:
    // size bytes, all zero until pieces are copied in.
    COutputImage(uint64_t size, const char* tableName, const char* fileName);

    // Copies length bytes from offset srcOffset of the source to offset
    // dstOffset of the output. False when the piece lies (partly) outside the
    // source: the bytes within it are copied, the rest stays zero.
    bool CopyFrom(uint64_t dstOffset, const CByteSource& source, uint64_t srcOffset, uint64_t length);
    // The same from a table image: srcOffset counts from its first copy's eyecatcher.
    bool CopyFrom(uint64_t dstOffset, const CTableImage& table, uint64_t srcOffset, uint64_t length);

    // Notes every piece laid in from here on (notes null or keeping nothing: nothing is noted).
    void NoteTo(const CSourceNotes* notes);
    bool IsNoting() const { return m_noted != nullptr; }
    // The copy and block the pieces copied from here on come from (noted only).
    void Decided(const SourceChoice& why, int64_t block = -1) {
        if (m_noted) {
            m_noted->why = why;
            m_noted->block = block;
        }
    }
    // The pieces noted so far, handed over (empty when nothing is noted).
    std::vector<SourcePiece> TakePieces();
    // Notes length bytes at offset that the copy just decided could not read
    // (past the end of its file): they stay as they are.
    void NoteMissing(uint64_t offset, uint64_t length);
    // length bytes of value from offset on (clipped to the output).
    void FillRange(uint64_t offset, uint64_t length, uint8_t value);

    // A 32-bit little-endian value at offset (nothing when it does not fit).
    void PutLong(uint64_t offset, uint32_t value);
    // Sets length bytes from offset to zero (clipped to the output).
    void Clear(uint64_t offset, uint64_t length);
    // Sets every byte to value.
    void Fill(uint8_t value);

    // Records that part of the table could not be read (first time: one warning).
    void ReportCutOff();
    bool IsCutOff() const { return m_cutOff; }

    const char* GetData() const { return m_data.data(); }
    uint64_t GetSize() const { return m_data.size(); }

private:
    std::vector<char> m_data;
    std::string m_tableName;
    std::string m_fileName;
    bool m_cutOff = false;
    // Only while a source record is kept.
    struct Noted {
        const CSourceNotes* notes;
        SourceChoice why;
        int64_t block = -1;
        std::vector<SourcePiece> pieces;
    };
    std::unique_ptr<Noted> m_noted;
    void NotePiece(SourcePiece piece);
};
