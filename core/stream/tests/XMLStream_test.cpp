// The XML stream writer, compared as text with an independently written
// rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "core/kernel/ZephClasses.h"
#include "core/object/XoNamed.h"
#include "core/stream/XMLStream.h"

using namespace streamtest;

TEST(XMLStream, WritesTheGoldenText)
{
    TempDir dir;
    const std::string path = dir.File("out.xml");
    StrongPtr<StreamTestNode> node = new StreamTestNode, never = new StreamTestNode;
    node->value = 7;
    // The leading "<" cannot stand raw in XML text.
    node->text = "<less than";
    StrongPtr<XoNamed> lamp = new XoNamed("lamp");

    XMLStream xml;
    ASSERT_TRUE(xml.CreateStream(path.c_str()));
    EXPECT_STREQ(xml.GetCurrentURL(), path.c_str());
    xml.WriteComment("a comment");
    ASSERT_TRUE(xml.WriteObject(node));
    xml.WriteReference(node);
    // Unlike node, this object is not written itself, so the reference points at something the
    // stream does not hold; lamp repeats the case with a named object.
    xml.WriteReference(never);
    xml.WriteReference(lamp);
    xml.WriteInt(7);
    xml.WriteInt(10);
    xml.WriteInt(-1);
    // 200 does not fit a signed char, where it becomes -56, so the golden text also pins down
    // bytes above 127.
    xml.WriteByte(static_cast<char>(200));
    xml.WriteFloat(1.5f);
    xml.WriteDouble(0.1);
    xml.WriteString("");
    xml.WriteString("<tag> & text");
    xml.WriteVector(zephTypes::Vector3(1.0f, 2.0f, 3.0f));
    xml.WriteQuat(zephTypes::Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
    xml.WriteMatrix(zephTypes::Matrix33::I);
    zephTypes::DTransform placed;
    placed.MoveTo(zephTypes::Vector3(1.0f, 2.0f, 3.0f));
    xml.WriteTransform(placed, 0);
    // Each byte holds its own index, 0 to 57, so a lost or swapped byte shows in the output.
    std::vector<uint8_t> block(58);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i);
    xml.WriteBlock(block.data(), 58);
    xml.WriteBlock(nullptr, 0);
    // The one WriteObject call counts; the three references do not.
    EXPECT_EQ(xml.GetObjectCount(), 1);
    ASSERT_TRUE(xml.CloseStream());
    EXPECT_STREQ(xml.GetCurrentURL(), "");

    const std::vector<uint8_t> got = ReadFile(path);
    const std::vector<uint8_t> want = ReadFile(DataFile("xml_stream.xml"));
    // Compared as strings, so that a failure prints readable text instead of byte values.
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string(want.begin(), want.end()));
}

TEST(XMLStream, IsCreatedByNameAndDoesNotRead)
{
    XoBasic* object = zeph_CreateClassByName("XMLStream");
    auto* xml = zeph_cast<XMLStream>(object);
    ASSERT_TRUE(xml);
    EXPECT_FALSE(xml->Read(DataFile("xml_stream.xml").c_str()));
    EXPECT_FALSE(xml->OpenURL("anything"));
    // A refused read still returns a value: 0 for an int, -1 for a byte.
    EXPECT_EQ(xml->ReadInt(), 0);
    EXPECT_EQ(xml->ReadByte(), -1);
    EXPECT_FALSE(xml->StartChunk(CHUNK_OBJECT, "not writing"));
    // Closing fails here because no stream was ever created on this object.
    EXPECT_FALSE(xml->CloseStream());
    object->Delete();
}
