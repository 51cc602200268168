// Files that the core writes read back through the public functions, with
// nothing registered but what the core registers itself: a tree holding an
// object of every class that object files carry, saved with SaveTree and
// loaded with zeph_LoadSceneFile; the same through a pipe; an animated
// texture saved, loaded and saved again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/kernel/ZephResources.h"
#include "core/object/XoDataBlock.h"
#include "core/render/Xo3DText.h"
#include "core/render/XoAVTexture.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/render/XoAnimatedTexture.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoLight.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoMaterial.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoShaderProgram.h"
#include "core/render/XoShaderProperty.h"
#include "core/render/XoSkinnedGeometry.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoCylinder.h"
#include "core/scene/XoEnvironment.h"
#include "core/scene/XoGrid2D.h"
#include "core/scene/XoInstance.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoMotionController.h"
#include "core/scene/XoOnDemand.h"
#include "core/scene/XoPointShape.h"
#include "core/scene/XoQuatTrack.h"
#include "core/scene/XoSphere.h"
#include "core/scene/XoTrack.h"
#include "core/scene/XoVectorTrack.h"
#include "core/scene/XoVisual.h"
#include "core/sound/XoMicrophone.h"
#include "core/sound/XoSoundProperties.h"
#include "core/sound/XoSoundSource.h"
#include "core/sound/XoSoundWave.h"
#include "core/stream/FileStream.h"
#include "core/testing/CoreClassCatalog.h"
#include "core/testing/PipeReader.h"
#include "core/types/DBitmap.h"

using scenetest::TempDir;
using zephTypes::Vector3;
using Census = std::map<std::string, int>;

namespace {

// Sub-objects, own data, references, file names and bounding volumes.
constexpr uint32_t kMask = 0x27 | XoEntity::WRITE_BOUNDING_VOLUMES;

// The objects a writing puts into a file, counted by class: every object
// chunk passes through its header.
class CensusStream : public DummyStream {
public:
    bool WriteObjectChunkHeader(XoStreamed* object) override
    {
        ++census[object->GetCD()->GetNameText()];
        return DummyStream::WriteObjectChunkHeader(object);
    }
    Census census;
};

Census CensusOf(XoStreamed* root)
{
    CensusStream stream;
    stream.SetLevelOfDetail(kMask);
    EXPECT_TRUE(stream.CreateStream("census"));
    stream.WriteObject(root);
    stream.CloseStream();
    return stream.census;
}

std::unique_ptr<zephTypes::DBitmap> Pixels(uint32_t colour, int32_t size = 2)
{
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(size, size, zephTypes::Color32(colour));
    return bitmap;
}

StrongPtr<XoTexture> PixelTexture(uint32_t colour)
{
    StrongPtr<XoTexture> t = new XoTexture;
    t->SetData(Pixels(colour));
    return t;
}

StrongPtr<XoVertexData> Triangle(float z)
{
    StrongPtr<XoVertexData> vd = new XoVertexData;
    vd->SetVertexCount(3);
    Vector3* p = vd->GetVectors();
    p[0] = Vector3(-1, -1, z);
    p[1] = Vector3(1, -1, z);
    p[2] = Vector3(0, 1, z);
    vd->SetGeomType(VD_GEOM_TRIANGLES);
    return vd;
}

// A short ".wav" made by sox; empty when sox could not make it.
std::string SoxWave(const TempDir& dir)
{
    const std::string path = dir.File("click.wav");
    const std::string command = "sox -n -r 8000 -c 1 -b 8 '" + path + "' synth 0.05 sine 440 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

XoRenderState* StateOf(XoProcess* node, std::initializer_list<XoRenderProperty*> properties)
{
    XoRenderState* state = node->CreateRenderState();
    for (XoRenderProperty* p : properties)
        state->Push(p);
    return state;
}

// A tree with an object of every class that object files carry and a tree
// can hold.
StrongPtr<XoGroup> EveryClassScene(const std::string& wave_file)
{
    StrongPtr<XoGroup> scene = new XoGroup("scene");
    scene->SetProperty("author", "test");

    // Environments, viewers, lights.
    auto* air = new XoStaticEnvironment("air", scene);
    air->SetFogDensity(0.1f);
    air->SetVolume(new XoBox(Vector3(100, 50, 100)));
    new XoCamera("camera", scene);
    new XoMicrophone("ears", scene);
    new XoLight("lamp", scene);
    new XoGrid2D("grid", scene);
    auto* text = new Xo3DText("label", scene);
    text->SetText("Hi");

    // Shapes drawn and held.
    auto* house = new XoGroup("house", scene);
    auto* wall = new XoDrawable("wall", house);
    wall->SetShape(new XoBox(Vector3(2, 1, 0.2f)));
    auto* material = new XoMaterial("plaster");
    wall->SetMaterial(material);
    auto* pillar = new XoDrawable("pillar", house);
    pillar->SetShape(new XoCylinder(0.3f, 2.0f));
    auto* dome = new XoShapeDrawer("dome", house);
    dome->SetShape(new XoSphere(1.0f));
    auto* hull = new XoDrawable("hull", house);
    hull->SetShape(new XoPointShape("hull"));

    // Geometry of every kind, with its vertex data and skin.
    auto* plain = new XoGeometry("plain", scene);
    plain->Add(Triangle(0));
    auto* parts = new XoMultiMtlGeometry("parts", scene);
    parts->Add(Triangle(1), StateOf(parts, {new XoWireFrameProperty}));
    auto* morph = new XoAnimatedGeometry;
    morph->SetName("morph");
    morph->SetParent(scene);
    morph->Add(Triangle(0));
    morph->Add(Triangle(2));
    auto* skinned = new XoSkinnedGeometry("skinned", scene);
    skinned->Add(Triangle(3));
    StrongPtr<XoSkinData> skin = new XoSkinData;
    const uint16_t vertices[] = {0, 1};
    const float weights[] = {1.0f, 0.5f};
    skin->AddBone(2, vertices, weights);
    skinned->SetSkinData(skin);
    auto* picked = new XoEntity("picked", scene);
    picked->SetCollisionVolume(new XoGeometryShape(plain));

    // Level of detail, billboards, instances, loading on demand.
    auto* lod = new XoLODGroup("lod", scene);
    new XoEntity("near", lod);
    auto* signs = new XoBillBoardGroup("signs", scene);
    new XoEntity("sign", signs);
    auto* instance = new XoInstance("again", scene);
    instance->SetTarget(house);
    auto* copy = new XoOnDemandCopy("copy", scene);
    copy->SetSource(house);
    auto* later = new XoOnDemandLoad("later", scene);
    later->SetFilename("later.tre");

    // Render properties and the textures they carry.
    auto* alpha = new XoAlphaProperty;
    alpha->SetAlpha(0.5f);
    auto* colours = new XoMaterialProperty;
    colours->SetAlpha(0.75f);
    auto* lighting = new XoLightingProperty;
    auto* flags = new XoRenderFlagsProperty;
    auto* textures = new XoTextureProperty;
    textures->SetMap(static_cast<texmap_t>(0), PixelTexture(0xFF00FF00u));
    StrongPtr<XoCubeTexture> cube = new XoCubeTexture;
    for (int32_t face = 0; face < 6; ++face)
        cube->SetFace(face, PixelTexture(0xFF000000u | uint32_t(face)));
    textures->SetMap(static_cast<texmap_t>(1), cube);
    StrongPtr<XoAnimatedTexture> flipbook = new XoAnimatedTexture;
    flipbook->AddFrame(Pixels(0xFFFF0000u));
    flipbook->AddFrame(Pixels(0xFF0000FFu));
    textures->SetMap(static_cast<texmap_t>(2), flipbook);
    StrongPtr<XoAVTexture> video = new XoAVTexture;
    video->SetData(Pixels(0xFF808080u));
    textures->SetMap(static_cast<texmap_t>(3), video);
    auto* shader = new XoShaderProperty;
    StrongPtr<XoShaderProgram> program = new XoShaderProgram;
    program->SetData("!!ARBvp1.0\nEND\n", 1);
    shader->SetShaderProgram(program);
    StateOf(house, {alpha, colours, lighting, flags, textures, shader});

    // Sound: sources with a wave in memory and one read from a file, their
    // properties, rooms and obstructions.
    auto* bell = new XoSoundSource("bell", scene);
    StrongPtr<XoPCMSoundWave> pcm = new XoPCMSoundWave;
    pcm->SetFormat(1, 8000, 8);
    pcm->SetData(std::calloc(64, 1), 64);
    bell->SetWave(pcm);
    StateOf(bell, {new XoBasicSoundProperty, new Xo3DSoundProperty, new XoSoundObstructionProperty});
    auto* click = new XoSoundSource("click", scene);
    StrongPtr<XoStreamedWavSoundWave> streamed = new XoStreamedWavSoundWave;
    EXPECT_TRUE(streamed->SetSource(wave_file.c_str()));
    click->SetWave(streamed);
    new XoSoundRoom("hall", scene);
    new XoSoundObstruct("door", scene);

    // Controllers with a track of every kind; extra data on an entity.
    auto* walker = new XoEntity("walker", scene);
    auto* keys = new XoKeyFrameController;
    auto* position = new XoVectorTrack;
    position->SetValue(0, Vector3(0, 0, 0));
    position->SetValue(100, Vector3(1, 0, 0));
    keys->SetPositionTrack(position);
    keys->SetRotationTrack(new XoQuatTrack);
    keys->SetScalingTrack(new XoFloatTrack);
    auto* captions = new XoTextTrack;
    captions->SetText(0, "hello");
    keys->SetTextTrack(captions);
    walker->SetController(keys);
    auto* smooth = new XoEntity("smooth", scene);
    auto* smooth_keys = new XoKeyFrameController;
    smooth_keys->SetPositionTrack(new XoVectorBezierTrack);
    smooth_keys->SetRotationTrack(new XoQuatSmoothTrack);
    smooth->SetController(smooth_keys);
    auto* tcb = new XoEntity("tcb", scene);
    auto* tcb_keys = new XoKeyFrameController;
    tcb_keys->SetPositionTrack(new XoVectorTCBTrack);
    tcb_keys->SetRotationTrack(new XoQuatTCBTrack);
    tcb->SetController(tcb_keys);
    auto* rider = new XoEntity("rider", scene);
    auto* path = new XoPathController;
    path->SetPath(new XoVectorTrack);
    path->SetWaypoints(new XoFloatTrack);
    rider->SetController(path);
    auto* watcher = new XoEntity("watcher", scene);
    auto* look = new XoLookAtController;
    look->SetLookAt(walker);
    watcher->SetController(look);
    auto* drifter = new XoEntity("drifter", scene);
    auto* motion = new XoMotionController;
    motion->SetVel(Vector3(0, 1, 0));
    drifter->SetController(motion);
    morph->SetController(new XoAnimatedGeomController);
    StrongPtr<XoRawExtraData> raw = new XoRawExtraData;
    raw->Allocate(16);
    std::memset(raw->GetData(), 0x5A, 16);
    walker->AddExtraData(raw);
    return scene;
}

std::set<std::string> Names(const std::vector<ClassDesc*>& classes)
{
    std::set<std::string> names;
    for (ClassDesc* cd : classes)
        names.insert(cd->GetNameText());
    return names;
}

std::set<std::string> Keys(const Census& census)
{
    std::set<std::string> names;
    for (const auto& [name, count] : census)
        names.insert(name);
    return names;
}

// Where two files part: "" when they are equal.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    if (at == a.size() && at == b.size())
        return "";
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(at);
}

// The file's tree, loaded under a group of its own.
StrongPtr<XoGroup> LoadScene(const std::string& path)
{
    StrongPtr<XoGroup> target = new XoGroup("target");
    EXPECT_TRUE(zeph_LoadSceneFile(target, path.c_str(), 1.0f, false)) << path;
    if (target->GetChildCount() != 1)
        return nullptr;
    return zeph_cast<XoGroup>(target->GetChildNo(0));
}

// Objects that no tree holds (nothing refers to a data block or an integer
// track) go into a file of their own and come back through the reader.
TEST(TreeFiles, ObjectsOutsideATreeReadBackByTheirClass)
{
    TempDir dir;
    StrongPtr<XoSimpleDataBlock> block = new XoSimpleDataBlock;
    ASSERT_TRUE(block->Allocate(5));
    std::memcpy(block->Lock(), "bytes", 5);
    block->Unlock();
    StrongPtr<XoIntTrack> counts = new XoIntTrack;
    counts->SetValue(0, 3);
    counts->SetValue(50, 7);
    const std::string path = dir.File("loose.tre");
    {
        FileStream stream;
        XoStreamed* objects[] = {block.get(), counts.get()};
        ASSERT_TRUE(stream.Write(path.c_str(), objects, 2));
    }
    tracktest::Log().clear();
    FileStream stream;
    ASSERT_TRUE(stream.Read(path.c_str()));
    ASSERT_EQ(stream.GetObjectCount(), 2);
    auto* read_block = zeph_cast<XoSimpleDataBlock>(stream.GetObjectNo(0));
    auto* read_counts = zeph_cast<XoIntTrack>(stream.GetObjectNo(1));
    ASSERT_NE(read_block, nullptr);
    ASSERT_NE(read_counts, nullptr);
    ASSERT_EQ(read_block->GetSize(), 5);
    EXPECT_EQ(std::memcmp(read_block->Lock(), "bytes", 5), 0);
    read_block->Unlock();
    EXPECT_EQ(read_counts->GetKeyCount(), 2);
    EXPECT_TRUE(tracktest::Log().empty()) << ::testing::PrintToString(tracktest::Log());
}

TEST(TreeFiles, ATreeOfEveryClassReadsBackWithTheCoresOwnRegistration)
{
    TempDir dir;
    const std::string wave_file = SoxWave(dir);
    ASSERT_FALSE(wave_file.empty()) << "sox makes the wave";
    const std::string first = dir.File("every.tre");
    Census written;
    {
        StrongPtr<XoGroup> scene = EveryClassScene(wave_file);
        written = CensusOf(scene);
        ASSERT_TRUE(scene->SaveTree(first.c_str(), kMask));
    }

    // The tree holds every class that files carry, but for those no tree
    // can hold (above).
    std::set<std::string> expected = Names(zeph::testing::StreamableCoreClasses());
    expected.erase("XoSimpleDataBlock");
    expected.erase("XoIntTrack");
    const std::set<std::string> held = Keys(written);
    for (const std::string& name : expected)
        EXPECT_EQ(held.count(name), 1u) << name << " is missing from the tree";
    for (const std::string& name : held)
        EXPECT_EQ(expected.count(name), 1u) << name << " is no class that files carry";

    tracktest::Log().clear();
    StrongPtr<XoGroup> loaded = LoadScene(first);
    ASSERT_NE(loaded, nullptr);
    for (const std::string& line : tracktest::Log())
        EXPECT_EQ(line.find("Unregistered class"), std::string::npos) << line;

    // Class by class, the same objects; written again, the same bytes.
    const Census read = CensusOf(loaded);
    for (const auto& [name, count] : written)
        EXPECT_EQ(read.count(name) ? read.at(name) : 0, count) << name;
    EXPECT_EQ(read, written);
    const std::string second = dir.File("again.tre");
    ASSERT_TRUE(loaded->SaveTree(second.c_str(), kMask));
    EXPECT_EQ(FirstDifference(scenetest::ReadFile(second), scenetest::ReadFile(first)), "");
}

using zeph::testing::PipeReader;

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) { return tracktest::Get(bytes, at); }

// A pipe cannot go back to fill in chunk sizes: SaveTree writes the unsized
// layout into it (every chunk -1, each object, data and header chunk closed
// by a stop chunk), which reads back into the same tree.
TEST(TreeFiles, SavedIntoAPipeATreeTakesTheUnsizedLayoutAndReadsBack)
{
    TempDir dir;
    const std::string wave_file = SoxWave(dir);
    ASSERT_FALSE(wave_file.empty()) << "sox makes the wave";
    const std::string fifo = dir.File("scene.pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    StrongPtr<XoGroup> scene = EveryClassScene(wave_file);

    // Nobody reading: the saving fails at once instead of waiting.
    EXPECT_FALSE(scene->SaveTree(fifo.c_str(), kMask));

    PipeReader reader(fifo);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_TRUE(scene->SaveTree(fifo.c_str(), kMask));
    const std::vector<uint8_t> piped = reader.Finish();
    ASSERT_FALSE(reader.TimedOut());

    // What a byte counter measures for the unsized layout, and its frame.
    DummyStream counter;
    counter.SetLevelOfDetail(kMask);
    ASSERT_TRUE(counter.CreateStream("count"));
    counter.WriteObject(scene);
    counter.CloseStream();
    ASSERT_EQ(int64_t(piped.size()), counter.GetPos());
    ASSERT_GE(piped.size(), 24u);
    EXPECT_EQ(Word(piped, 0), CHUNK_HEADER);
    EXPECT_EQ(Word(piped, 4), 0xFFFFFFFFu) << "the header is unsized";
    EXPECT_EQ(Word(piped, piped.size() - 8), CHUNK_STOP) << "and closed by a stop chunk";

    // Read back through the loader, the same objects; written to a plain
    // file, the same bytes as the tree saved into a plain file.
    const std::string from_pipe = dir.File("from-pipe.tre");
    {
        FILE* out = std::fopen(from_pipe.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(piped.data(), 1, piped.size(), out), piped.size());
        std::fclose(out);
    }
    const std::string direct = dir.File("direct.tre");
    ASSERT_TRUE(scene->SaveTree(direct.c_str(), kMask));
    const Census written = CensusOf(scene);
    scene = nullptr;
    tracktest::Log().clear();
    StrongPtr<XoGroup> loaded = LoadScene(from_pipe);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(tracktest::Log().empty()) << ::testing::PrintToString(tracktest::Log());
    EXPECT_EQ(CensusOf(loaded), written);
    const std::string again = dir.File("again.tre");
    ASSERT_TRUE(loaded->SaveTree(again.c_str(), kMask));
    EXPECT_EQ(FirstDifference(scenetest::ReadFile(again), scenetest::ReadFile(direct)), "");
}

// A reader that goes away before the end: SaveTree answers false, and the
// program goes on (no SIGPIPE).
TEST(TreeFiles, SavingIntoAPipeWhoseReaderGoesFails)
{
    TempDir dir;
    const std::string fifo = dir.File("scene.pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than a pipe holds: the writing meets the closed end.
    StrongPtr<XoGroup> scene = new XoGroup("scene");
    auto* wall = new XoDrawable("wall", scene);
    wall->SetShape(new XoBox(1.0f));
    StrongPtr<XoTexture> large = new XoTexture;
    large->SetData(Pixels(0xFF336699u, 512));
    auto* textures = new XoTextureProperty;
    textures->SetMap(static_cast<texmap_t>(0), large);
    StateOf(wall, {textures});

    PipeReader reader(fifo, 16);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_FALSE(scene->SaveTree(fifo.c_str(), kMask));
    EXPECT_GE(reader.Finish().size(), 16u);
    EXPECT_FALSE(reader.TimedOut());
}

// Saved, loaded and saved again, an animated texture keeps its frames, also
// when one of them cannot be loaded (its file is missing): its own name was
// once stored as the file to import in place of the frames.
TEST(TreeFiles, AnAnimatedTextureKeepsItsFramesAcrossSaveLoadSave)
{
    TempDir dir;
    const std::string first = dir.File("first.tre"), second = dir.File("second.tre");
    {
        StrongPtr<XoGroup> scene = new XoGroup("scene");
        auto* wall = new XoDrawable("wall", scene);
        wall->SetShape(new XoBox(1.0f));
        StrongPtr<XoAnimatedTexture> flipbook = new XoAnimatedTexture;
        flipbook->SetName("flipbook");
        flipbook->AddFrame(Pixels(0xFFFF0000u));
        StrongPtr<XoTexture> lost = new XoTexture;
        lost->Load(dir.File("missing.bmp").c_str());
        flipbook->AddFrame(lost);
        auto* textures = new XoTextureProperty;
        textures->SetMap(static_cast<texmap_t>(0), flipbook);
        StateOf(wall, {textures});
        ASSERT_TRUE(scene->SaveTree(first.c_str(), kMask));
    }
    const auto frames_of = [](XoGroup* scene) -> XoAnimatedTexture* {
        XoEntity* wall = scene ? scene->FindChildByName("wall") : nullptr;
        XoRenderState* state = wall ? wall->GetRenderState() : nullptr;
        auto* textures = state ? zeph_cast<XoTextureProperty>(state->GetPropertyNo(0)) : nullptr;
        TexStage_t* stage = textures ? textures->GetTextureStageNo(0) : nullptr;
        return stage ? zeph_cast<XoAnimatedTexture>(stage->texture) : nullptr;
    };
    StrongPtr<XoGroup> loaded = LoadScene(first);
    XoAnimatedTexture* once = frames_of(loaded);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(once->GetFrameCount(), 2);
    EXPECT_STREQ(once->GetFilename(), "") << "no list file stands for the frames";
    ASSERT_TRUE(loaded->SaveTree(second.c_str(), kMask));
    EXPECT_EQ(FirstDifference(scenetest::ReadFile(second), scenetest::ReadFile(first)), "");

    StrongPtr<XoGroup> again = LoadScene(second);
    XoAnimatedTexture* twice = frames_of(again);
    ASSERT_NE(twice, nullptr);
    ASSERT_EQ(twice->GetFrameCount(), 2);
    ASSERT_NE(twice->GetFrameNo(0)->GetData(), nullptr);
    EXPECT_EQ(uint32_t(twice->GetFrameNo(0)->GetData()->GetPixels()[0]), 0xFFFF0000u);
    EXPECT_STREQ(twice->GetFrameNo(1)->GetFilename(), dir.File("missing.bmp").c_str());
}

} // namespace
