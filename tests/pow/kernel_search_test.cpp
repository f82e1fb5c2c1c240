// Every kernel's search ends where the one-try-at-a-time reference ends,
// also across the carries of the 256-bit counter.
#include <cstring>
#include <map>

#include "tests/pow/kernel_test_support.h"

namespace {

// Records whose answers lie close to the starts used below, so the reference
// search stays short; the answers themselves are computed by the reference.
constexpr const char* nearZero2 =
    "2de17166a28c2904868bfe134c6609802836c3eaebcb41cce6ea1157ce38cf1e284d0936d86295fcffacc002a09d95e97b3b7e320eed4b84"
    "22c5b759aa3f47f300000000000000000000000000000000000000000000000000000000000000000000000101";
constexpr const char* nearZero3 =
    "3f59020159016c743dc52f3ecdd60c3b382941cb67c7b720b1e19c708c094ca6203e76349fd92dee9491af51d7d6e482a1f01cb5e412ec3e"
    "1582616e047dc0e100000000000000000000000000000000000000000000000000000000000000000000000101";
// Its answer from 2^64 - 5 lies past the carry into byte 72, and a counter of
// 0, 1 or 2 passes: a batch whose lanes wrapped back to small low words
// without carrying would report that one instead.
constexpr const char* decoyPastCarry =
    "4e8a4c5098eda5fe442d531a01342e8ac9f9e142586593b4b8b810cb9cd2e2b9afe252bed6855b41e6bb6f390f3437ecae6b7a9a408630"
    "1fceff9ecf0c18d8ed00000000000000000000000000000000000000000000000000000000000000000000000101";
// Answer just past the carry from 2^128 - 5 into byte 80.
constexpr const char* pastSecondWordCarry =
    "57ff011fe90ece1a97827b8ea48a0af5ffbacb4d3e971405dde24752b1dbf0273f2852c457d842d0e72af8be9f466950da698e807c9493"
    "6b4e52ee8be0d40f1000000000000000000000000000000000000000000000000000000000000000000000000101";
// Answer just past the wrap from 2^256 - 3 to zero.
constexpr const char* pastWrap =
    "ac9cbd96c42843ab70c34d4203cc1600f7bb46da5046b67a65d6177d11d03d5c3a70e8d900f27506fd8a75d3e92ba9ed58dc2981abdad71b"
    "16b0838ff1e66b3f00000000000000000000000000000000000000000000000000000000000000000000000101";

constexpr uint64_t ones = UINT64_MAX;

struct SearchCase {
    const char* name;
    const char* record;
    uint64_t start[4];        // counter words, least significant first
    uint64_t answerUpper[3];  // words 1..3 of the answer: the carry really happens
};

const SearchCase searchCases[] = {
    {"fromZero1", smallAnswerFromZero, {0, 0, 0, 0}, {0, 0, 0}},
    {"fromZero2", nearZero2, {0, 0, 0, 0}, {0, 0, 0}},
    {"fromZero3", nearZero3, {0, 0, 0, 0}, {0, 0, 0}},
    {"carryIntoSecondWord", decoyPastCarry, {ones - 4, 0, 0, 0}, {1, 0, 0}},
    {"carryIntoThirdWord", pastSecondWordCarry, {ones - 4, ones, 0, 0}, {0, 1, 0}},
    {"wrapPastTop", pastWrap, {ones - 2, ones, ones, ones}, {0, 0, 0}},
};

Record startRecord(const SearchCase& c) {
    Record record = fromHex(c.record);
    setCounter(record, c.start);
    return record;
}

// The reference answers, computed once per case for all kernels.
const Record& referenceAnswer(const SearchCase& c) {
    static std::map<std::string, Record> answers;
    auto it = answers.find(c.name);
    if (it == answers.end()) it = answers.emplace(c.name, referenceSearch(startRecord(c))).first;
    return it->second;
}

using SearchTest = EachKernel;

TEST_P(SearchTest, FindsTheReferenceAnswer) {
    for (const SearchCase& c : searchCases) {
        SCOPED_TRACE(c.name);
        Record record = startRecord(c);
        ASSERT_TRUE(findProofOfWorkWith(GetParam(), record.data()));
        const Record& expected = referenceAnswer(c);
        EXPECT_EQ(hexCounter(expected), hexCounter(record));
        // Nothing but the counter changes.
        EXPECT_EQ(0, std::memcmp(expected.data(), record.data(), record.size()));
    }
}

TEST_P(SearchTest, CountsUpFromTheCounterInTheRecord) {
    const SearchCase& c = searchCases[0];
    const Record answer = referenceAnswer(c);
    uint64_t low = 0;
    for (int i = 7; i >= 0; --i) low = (low << 8) | answer[counterOffset + i];
    // Starts on the answer itself, in the same batch, and batches before it.
    for (uint64_t before : {0u, 1u, 7u, 37u, 1000u}) {
        ASSERT_LE(before, low);
        SCOPED_TRACE("starting " + std::to_string(before) + " below the answer");
        Record record = answer;
        const uint64_t start[4] = {low - before, 0, 0, 0};
        setCounter(record, start);
        ASSERT_TRUE(findProofOfWorkWith(GetParam(), record.data()));
        EXPECT_EQ(hexCounter(answer), hexCounter(record));
    }
}

TEST(SearchFixtures, AnswersLieWhereTheCasesNeedThem) {
    ASSERT_GE(sodium_init(), 0);
    for (const SearchCase& c : searchCases) {
        SCOPED_TRACE(c.name);
        const Record& answer = referenceAnswer(c);
        uint64_t words[4] = {};
        for (int w = 0; w < 4; ++w)
            for (int i = 7; i >= 0; --i) words[w] = (words[w] << 8) | answer[counterOffset + 8 * w + i];
        EXPECT_EQ(c.answerUpper[0], words[1]);
        EXPECT_EQ(c.answerUpper[1], words[2]);
        EXPECT_EQ(c.answerUpper[2], words[3]);
        // Past the carry, not in the few tries before it.
        if (c.start[0] != 0) {
            EXPECT_LT(words[0], c.start[0]);
        }
    }
}

TEST(SearchFixtures, DecoyPassesBelowTheCarry) {
    // Without this the carry case could not show lanes that wrapped unmasked.
    ASSERT_GE(sodium_init(), 0);
    Record record = fromHex(decoyPastCarry);
    bool anyPasses = false;
    for (unsigned char low = 0; low < 3; ++low) {
        record[counterOffset] = low;
        anyPasses = anyPasses || passes(record);
    }
    EXPECT_TRUE(anyPasses);
}

INSTANTIATE_TEST_SUITE_P(Kernels, SearchTest, testing::ValuesIn(allKernels), kernelParamName);

}  // namespace
