// Shader programs and shader properties: texts compared without case, files
// loaded through the file service, the import and data chunks, parameter
// lists, folding and comparing, the property's chunk, and a property read
// twice into the same object.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoShaderProperty.h"
#include "core/stream/MemoryStream.h"
#include "core/types/tests/BitmapTestSupport.h"

namespace {

// Checks shader programs and properties first as live objects and then through their stored bytes.
// The helpers build programs from text and parameters from one number, so the expected values can
// be worked out by hand. Storage tests write an object, find a chunk's offset in the bytes,
// compare words at fixed distances from it and read the bytes back. The fixture empties the shared
// log before each test, so a message found there comes from that test alone.
class ShaderTest : public ::testing::Test {
protected:
    void SetUp() override { rendertest::Log().clear(); }
};

StrongPtr<XoShaderProgram> Program(const char* text)
{
    // The local strong pointer holds the new program while SetData runs, and returning it passes
    // that hold to the caller. The script type is 1 unless a test sets another.
    StrongPtr<XoShaderProgram> p = new XoShaderProgram;
    p->SetData(text, 1);
    return p;
}

// Gives four different components from one number: P(1) is (1, 2, 3, 4), so a mixed-up component
// shows in the checks.
param_t P(float v) { return param_t{v, v + 1, v + 2, v + 3}; }

TEST_F(ShaderTest, ProgramsCompareTheirTextsWithoutCase)
{
    // The class ID appears in written bytes, where the property test searches for it, so its value
    // belongs to the stored form.
    EXPECT_EQ(XoShaderProgram::_ID, 0x78B46DC1u);
    EXPECT_STREQ(XoShaderProgram::_CD.GetDesc().c_str(), "Shader script");
    StrongPtr<XoShaderProgram> a = Program("!!ARBvp1.0 MOV result.position, vertex.position; END");
    StrongPtr<XoShaderProgram> b = Program("!!arbvp1.0 mov RESULT.position, vertex.position; end");
    StrongPtr<XoShaderProgram> none = Program(nullptr), empty = Program("");
    EXPECT_TRUE(a->_Compare(b));
    EXPECT_TRUE(a->_Compare(a));
    EXPECT_FALSE(a->_Compare(nullptr));
    EXPECT_FALSE(a->_Compare(none));
    // A null text and an empty one both leave the program without data, and two programs without
    // data are equal.
    EXPECT_TRUE(none->_Compare(empty));
    EXPECT_EQ(empty->GetData(), nullptr) << "an empty text clears it";

    const uint32_t stamp = a->LastChange();
    a->SetData("x", 7);
    EXPECT_NE(a->LastChange(), stamp);
    EXPECT_EQ(a->GetType(), 7);
    EXPECT_EQ(a->GetSizeEstimate(), sizeof(XoShaderProgram) + 1 + 8);
    // The ID stays -1 until RequestID is called; a second request must return the number already
    // given.
    EXPECT_EQ(a->GetID(), -1);
    const int32_t id = a->RequestID();
    EXPECT_EQ(a->RequestID(), id);
}

TEST_F(ShaderTest, ProgramsLoadFilesAndStoreOnlyTheirName)
{
    bitmap_test::TempDir dir;
    const std::string file = dir / "light.vp";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Load opens it.
    std::ofstream(file) << "!!ARBvp1.0\nEND\n";
    StrongPtr<XoShaderProgram> p = Program("old");
    EXPECT_FALSE(p->Load((dir / "missing.vp").c_str()));
    std::ofstream(dir / "empty.vp").flush();
    EXPECT_FALSE(p->Load((dir / "empty.vp").c_str()));
    // Neither the absent file nor the empty one may disturb the program: text and type are still
    // those set before the two failed loads.
    EXPECT_STREQ(p->GetData(), "old");
    EXPECT_EQ(p->GetType(), 1);
    ASSERT_TRUE(p->Load(file.c_str()));
    EXPECT_STREQ(p->GetData(), "!!ARBvp1.0\nEND\n");
    EXPECT_EQ(p->GetType(), SCRIPT_FROM_FILE);
    EXPECT_STREQ(p->GetFileName(), file.c_str());

    // With flag 0x20 a loaded program writes only its file's name.
    const std::vector<uint8_t> bytes = rendertest::Write(p);
    EXPECT_GE(rendertest::Find(bytes, XoShaderProgram::kImportChunk), 0);
    EXPECT_LT(rendertest::Find(bytes, XoShaderProgram::kDataChunk), 0);
    StrongPtr<XoStreamed> read = rendertest::Read(bytes);
    auto* back = zeph_cast<XoShaderProgram>(read);
    ASSERT_NE(back, nullptr);
    // The bytes hold no data chunk, so this text can only come from reading the file again, which
    // must still exist at this point.
    EXPECT_STREQ(back->GetData(), "!!ARBvp1.0\nEND\n");
    EXPECT_EQ(back->GetType(), SCRIPT_FROM_FILE);

    // A program given its text writes the text.
    StrongPtr<XoShaderProgram> given = Program("MUL r0, r1, r2;");
    const std::vector<uint8_t> text_bytes = rendertest::Write(given);
    const long data = rendertest::Find(text_bytes, XoShaderProgram::kDataChunk);
    ASSERT_GE(data, 0);
    // The payload begins 8 bytes into the chunk, after its ID and length words; the first payload
    // word is the type.
    EXPECT_EQ(rendertest::Get(text_bytes, data + 8), 1u) << "the script type";
    EXPECT_LT(rendertest::Find(text_bytes, XoShaderProgram::kImportChunk), 0);
    read = rendertest::Read(text_bytes);
    // The cast is repeated because assigning to read let go of the first object, and back does not
    // own what it points to.
    back = zeph_cast<XoShaderProgram>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetData(), "MUL r0, r1, r2;");
    EXPECT_EQ(back->GetType(), 1);
}

TEST_F(ShaderTest, ParameterLists)
{
    XoShaderProperty s;
    EXPECT_EQ(s.GetParameterCount(), 0);
    uint32_t stamp = s.LastChange();
    // Setting number 3 in an empty list grows it to four entries; the skipped numbers 0 to 2
    // become zero parameters.
    s.SetParameter(3, P(1));
    EXPECT_NE(s.LastChange(), stamp);
    EXPECT_EQ(s.GetParameterCount(), 4);
    EXPECT_EQ(s.GetParameterNo(3).w, 4.0f);
    EXPECT_EQ(s.GetParameterNo(1).x, 0.0f);
    EXPECT_EQ(s.GetParameterNo(9).x, 0.0f) << "outside the list: a zero parameter";
    // A reference beyond the end grows the list to reach it, from 4 entries to 6. Had the read of
    // number 9 just before grown the list too, the count would now be 10.
    s.GetParameterRef(5).y = 2;
    EXPECT_EQ(s.GetParameterCount(), 6);
    EXPECT_EQ(s.AddParameter(P(7)).x, 7.0f);
    EXPECT_EQ(s.GetParameterCount(), 7);
    stamp = s.LastChange();
    s.SetParameterCount(2);
    EXPECT_EQ(s.GetParameterCount(), 2);
    // Shortening the list leaves the change stamp as it was, unlike SetParameter, so code that
    // watches the stamp does not notice it.
    EXPECT_EQ(s.LastChange(), stamp);
    s.GetParameterRef(-1).x = 5; // a spare entry, no parameter
    EXPECT_EQ(s.GetParameterCount(), 2);

    StrongPtr<XoShaderProgram> prog = Program("a");
    s.SetShaderProgram(prog);
    EXPECT_EQ(prog->GetRefCount(), 2);
    {
        // The clone shares the program instead of duplicating it: the count rises to 3 and falls
        // back when the copy is released at the end of the block.
        StrongPtr<XoShaderProperty> copy = static_cast<XoShaderProperty*>(s.Clone());
        EXPECT_EQ(copy->GetParameterCount(), 2);
        EXPECT_EQ(prog->GetRefCount(), 3);
    }
    s.SetShaderProgram(nullptr);
    EXPECT_EQ(prog->GetRefCount(), 1);
}

TEST_F(ShaderTest, FoldingKeepsTheEarlierProgramAndAddsMissingParameters)
{
    StrongPtr<XoShaderProgram> p = Program("P"), q = Program("Q");
    StrongPtr<XoShaderProperty> below = new XoShaderProperty, above = new XoShaderProperty;
    below->AddParameter(P(0));
    below->AddParameter(P(10));
    below->SetShaderProgram(p);
    for (float v : {100.0f, 110.0f, 120.0f})
        above->AddParameter(P(v));
    above->SetShaderProgram(q);

    StrongPtr<XoRenderState> state = new XoRenderState;
    // The order of the pushes decides the result, since the property pushed first wins wherever
    // both supply a value.
    state->Push(below);
    state->Push(above);
    StrongPtr<XoShaderProperty> f = static_cast<XoShaderProperty*>(state->MakeRenderProperty(&XoShaderProperty::_CD));
    // Numbers 0 and 1 come from below (0 and 10). Only number 2, which below does not have, is
    // taken from above, giving 120 rather than 100 or 110.
    ASSERT_EQ(f->GetParameterCount(), 3);
    EXPECT_EQ(f->GetParameterNo(0).x, 0.0f);
    EXPECT_EQ(f->GetParameterNo(1).x, 10.0f);
    EXPECT_EQ(f->GetParameterNo(2).x, 120.0f);
    EXPECT_EQ(f->GetShaderProgram(), p.get());

    // The state refers to the same property object, so the change shows in the next fold without
    // another push.
    below->SetShaderProgram(nullptr);
    f = static_cast<XoShaderProperty*>(state->MakeRenderProperty(&XoShaderProperty::_CD));
    EXPECT_EQ(f->GetShaderProgram(), q.get());
}

TEST_F(ShaderTest, CompareLooksAtParametersThenPrograms)
{
    const struct {
        const char* what;
        void (*change)(XoShaderProperty&, XoShaderProperty&);
        bool equal;
    } cases[] = {
        {"empty", [](XoShaderProperty&, XoShaderProperty&) {}, true},
        {"equal parameters, no programs",
         [](XoShaderProperty& a, XoShaderProperty& b) {
             a.AddParameter(P(1));
             b.AddParameter(P(1));
         },
         true},
        {"a float differs",
         [](XoShaderProperty& a, XoShaderProperty& b) {
             a.AddParameter(P(1));
             // P(1).z is 3, so the two lists differ by 0.001 in one component, and even that must
             // make them unequal.
             b.AddParameter(P(1)).z = 3.001f;
         },
         false},
        {"counts differ", [](XoShaderProperty& a, XoShaderProperty&) { a.AddParameter(P(1)); }, false},
        {"one program",
         [](XoShaderProperty& a, XoShaderProperty&) { a.SetShaderProgram(Program("x")); }, false},
        {"programs alike but for case",
         [](XoShaderProperty& a, XoShaderProperty& b) {
             // The program is a temporary here; the reference the property takes keeps it alive
             // until the comparison.
             a.SetShaderProgram(Program("MOV r0, r1;"));
             b.SetShaderProgram(Program("mov R0, R1;"));
         },
         true},
        {"programs differ",
         [](XoShaderProperty& a, XoShaderProperty& b) {
             a.SetShaderProgram(Program("MOV r0, r1;"));
             b.SetShaderProgram(Program("MOV r0, r2;"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XoShaderProperty a, b;
        c.change(a, b);
        // Comparing both ways catches a check that looks only at its own side, for instance where
        // just one of the two has a parameter or a program.
        EXPECT_EQ(a._Compare(&b), c.equal);
        EXPECT_EQ(b._Compare(&a), c.equal);
    }
    XoShaderProperty a;
    XoAlphaProperty other;
    EXPECT_FALSE(a._Compare(&other));
    EXPECT_FALSE(a._Compare(nullptr));
}

TEST_F(ShaderTest, PropertyChunkAndAReadThatReplacesTheParameters)
{
    StrongPtr<XoShaderProperty> s = new XoShaderProperty;
    s->AddParameter(P(1));
    s->AddParameter(P(5));
    StrongPtr<XoShaderProgram> prog = Program("DP4 r0, r1, r2;");
    s->SetShaderProgram(prog);

    const std::vector<uint8_t> bytes = rendertest::Write(s);
    const long chunk = rendertest::Find(bytes, XoShaderProperty::kDataChunk);
    ASSERT_GE(chunk, 0);
    // The payload is 40 bytes: a count of 4, two parameters of four floats (32), and a program
    // reference of 4. The parameters therefore start at chunk + 12 and chunk + 28, holding 1.0f
    // and 5.0f.
    EXPECT_EQ(rendertest::Get(bytes, chunk + 4), 4u + 2 * 16 + 4);
    EXPECT_EQ(rendertest::Get(bytes, chunk + 8), 2u);
    EXPECT_EQ(rendertest::Get(bytes, chunk + 12), 0x3F800000u);
    EXPECT_EQ(rendertest::Get(bytes, chunk + 28), 0x40A00000u);
    EXPECT_LT(rendertest::Find(bytes, XoShaderProgram::_ID), chunk) << "the program comes first";

    std::vector<StrongPtr<XoStreamed>> read = rendertest::ReadAll(bytes);
    XoShaderProperty* back = nullptr;
    // The stream yields the program as well as the property, so the property is picked out by
    // class; the vector keeps both alive while back is used.
    for (auto& o : read)
        if (auto* p = zeph_cast<XoShaderProperty>(o))
            back = p;
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->_Compare(s));
    ASSERT_NE(back->GetShaderProgram(), nullptr);
    EXPECT_STREQ(back->GetShaderProgram()->GetData(), "DP4 r0, r1, r2;");

    // Read into a live object twice: the parameters are replaced, not
    // appended.
    const std::vector<uint8_t> data = rendertest::WriteData(s, 0x12);
    StrongPtr<XoShaderProperty> live = new XoShaderProperty;
    live->AddParameter(P(99));
    // The object starts with one parameter. If reading appended, the count would be 3 after the
    // first pass and 5 after the second.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rendertest::ReadDataInto(data, live));
        EXPECT_EQ(live->GetParameterCount(), 2) << i;
    }
    EXPECT_EQ(live->GetParameterNo(1).x, 5.0f);

    // A reference to something else leaves the property without program.
    StrongPtr<XoShaderProperty> bare = new XoShaderProperty;
    bare->SetParameter(0, P(3));
    const std::vector<uint8_t> bare_bytes = rendertest::Write(bare);
    const long bare_chunk = rendertest::Find(bare_bytes, XoShaderProperty::kDataChunk);
    StrongPtr<XoStreamed> bare_back = rendertest::Read(bare_bytes);
    ASSERT_NE(zeph_cast<XoShaderProperty>(bare_back), nullptr);
    EXPECT_EQ(zeph_cast<XoShaderProperty>(bare_back)->GetShaderProgram(), nullptr);
    std::vector<uint8_t> self = bare_bytes;
    // With a single parameter the reference word follows at 8 + 4 + 16 = 28. It now names an
    // object that is no shader program, which must end as a null program.
    rendertest::Put(self, size_t(bare_chunk) + 28, 1); // the property itself
    StrongPtr<XoStreamed> self_back = rendertest::Read(self);
    ASSERT_NE(zeph_cast<XoShaderProperty>(self_back), nullptr);
    EXPECT_EQ(zeph_cast<XoShaderProperty>(self_back)->GetShaderProgram(), nullptr);

    // A count the chunk cannot hold is refused.
    std::vector<uint8_t> huge = bare_bytes;
    // A thousand parameters would need 16000 bytes, while this chunk's payload has 24.
    rendertest::Put(huge, size_t(bare_chunk) + 8, 1000);
    StrongPtr<XoStreamed> huge_back = rendertest::Read(huge);
    EXPECT_TRUE(rendertest::Logged("Invalid shader parameter count (1000)"));
}

} // namespace
