#pragma once
// Deflate coding context (RFC 1951): the encoder and decoder of stored, fixed
// and dynamic blocks over CStream, built on CHuffman and CLZ77. Owns its two trees and its
// match finder, never the streams it is given. One object belongs to one
// thread (one gzip operation, HTTP body or WebSocket connection).

#include "common/web/CHuffman.h"
#include "common/web/CLZ77.h"

#include <vector>

class CByteArray;
class CStream;
class CInflateBits;
class CDeflateSink;

class CDeflate
{
public:
    enum OperatingMode
    {
        None = 0,
        Binary = 1,
        Fixed = 2,
        Dynamic = 3
    };

    explicit CDeflate(int level);
    virtual ~CDeflate();
    CDeflate(const CDeflate&) = delete;
    CDeflate& operator=(const CDeflate&) = delete;

    void SetBlockType(int mode) { m_mode = mode; }
    int GetBlockType() const { return m_mode; }
    int GetLevel() const { return m_level; }
    // Levels outside 0-4 are taken as the nearest of them, with a log line.
    void SetLevel(int level);

    // Encodes all unread bytes of in onto the end of out as blocks whose kind
    // follows the variety of byte values; the last block carries BFINAL when
    // final is set. Matches reach back into earlier blocks, never before
    // the first unread byte.
    bool Compress(CStream& in, CStream& out, bool final);
    bool Compress(CStream& in, CStream& out, int level, bool final);
    bool Compress(CByteArray* in, CByteArray* out, int level, bool final);
    bool Compress(CByteArray* in, CByteArray* out, bool final);
    // All unread bytes of in as blocks of the current operating mode. With
    // fallback, a coded block larger than its input is written stored
    // instead. With sync the output ends with the three bits of an empty
    // stored block header and padding, without LEN and NLEN (the form of a
    // per-message deflate payload). Matches may reach into bytes of in that
    // were read before.
    bool CompressBlock(CStream& in, CStream& out, bool final, bool fallback, bool sync);
    bool encode(CStream& in, CStream& out);
    bool encodeShorter(CStream& in, CStream& out, unsigned length, unsigned distance);
    bool encodeLength(CStream& out, unsigned length);
    bool encodeDistance(CStream& out, unsigned distance);
    bool writeDynamicHuffmanCodes(CStream& out);
    static bool writeCodeLengths(CHuffman& coder, const CArray<CByteArray>& codes, CStream& out);
    static bool buildCodeLengthCoder(CHuffman& coder);
    // Bytes from the read position up to and including the one that brings
    // the distinct byte values to 180 (or to the end); the position stays.
    static unsigned measureWindow(CStream& in);

    bool buildFixedCodes();

    // Decodes blocks of in, appending to out; final tells whether the last
    // block read had BFINAL set. A back-reference may reach any byte of out's
    // buffer, earlier output included.
    bool Uncompress(CStream& in, CStream& out, bool& final, bool oneBlock);
    // All blocks; true only when a final block was read.
    bool Uncompress(CStream& in, CStream& out);
    bool Uncompress(CByteArray* in, CByteArray* out, bool& final);

    bool readDynamicHuffmanCodes(CStream& in);
    bool decode(CStream& in, CStream& out);

    // The most bytes one call may append to its output (process-wide); beyond
    // it decoding fails with what was decoded so far left in place.
    static void SetOutputLimit(unsigned long long bytes);
    static unsigned long long GetOutputLimit();
    static const unsigned long long defaultOutputLimit = 256ull << 20;
    // A lower limit for this object's decoding calls alone; 0: none.
    void SetMaxOutput(unsigned long long bytes) { m_maxOutput = bytes; }
    // The last decoding call failed because its output would have gone beyond the limit.
    bool OutputLimitReached() const { return m_limitReached; }

    // Length and distance code tables of deflate.
    static const unsigned short lengthBase[29];
    static const unsigned char lengthExtra[29];
    static const unsigned short distanceBase[30];
    static const unsigned char distanceExtra[30];
    static const unsigned char codeLengthOrder[19];

    // Chain limits of the match finder by level.
    static const unsigned chainLimit[5];

private:
    // Symbol codes of the two trees as bit-reversed values, ready for the
    // least-significant-first writer; reloaded whenever a tree changes.
    struct STable
    {
        unsigned count = 0;
        unsigned short code[288] = {0};
        unsigned char length[288] = {0};
        void Load(const CHuffman& tree);
        // Canonical codes of the lengths of symbols 0..n-1.
        void FromLengths(const unsigned char* lengths, unsigned n);
    };

    bool PutSymbol(CHuffman& tree, const STable& table, unsigned symbol, CDeflateSink& out);
    bool PutLiteral(unsigned byte, CDeflateSink& out);
    bool PutMatch(const unsigned char* bytes, unsigned length, unsigned distance, CDeflateSink& out);
    template <class Emit> bool Match(const CByteArray& buffer, unsigned& position, unsigned end, Emit& emit);
    bool Tokenize(const CByteArray& buffer, unsigned position, unsigned end, std::vector<unsigned>& tokens);
    // Fixed codes, written as the matches are found; up to end.
    bool EncodeData(CStream& in, unsigned end, CDeflateSink& out);
    bool EncodeDynamic(CStream& in, unsigned end, CDeflateSink& out, bool final);
    bool CompressRange(CStream& in, unsigned end, CStream& out, bool final, bool fallback, bool sync);
    static unsigned long long HeaderBits(const unsigned char* literals, unsigned nl,
                                         const unsigned char* distances, unsigned nd);
    static void WriteHeader(const unsigned char* literals, unsigned nl, const unsigned char* distances,
                            unsigned nd, CDeflateSink& out);
    bool EncodeShorter(const unsigned char* bytes, unsigned length, unsigned distance, CDeflateSink& out);
    bool EncodeLength(CDeflateSink& out, unsigned length);
    bool EncodeDistance(CDeflateSink& out, unsigned distance);
    bool WriteDynamicHeader(CDeflateSink& out);
    void LoadTables();
    static void WriteLengthSequence(CHuffman& coder, const unsigned char* lengths, unsigned n,
                                    CDeflateSink& out);

    unsigned long long Limit() const;
    bool ReadDynamic(CInflateBits& bits);
    bool DecodeBlock(CInflateBits& bits, CByteArray& out, unsigned long long stop);
    enum
    {
        RunGeneral, // go on with the general loop at the next symbol
        RunEnd,     // the block's end code was read
        RunDistanceOverflow
    };
    int DecodeFastRun(CInflateBits& bits, CByteArray& out, unsigned long long stop);

    CHuffman m_literal;
    CHuffman m_distance;
    CLZ77 m_lz77;
    int m_mode = None;
    int m_level;
    bool m_fixedInTrees = false; // the trees hold the fixed codes
    bool m_tablesFixed = false;  // and the tables were loaded from them since
    unsigned long long m_maxOutput = 0;
    bool m_limitReached = false;
    std::vector<unsigned> m_tokens;           // literals and matches of the stretch being coded
    std::vector<unsigned short> m_matchCodes; // length and distance codes of one block's matches
    STable m_literalTable;
    STable m_distanceTable;
};
