// Vector sprite data: the counts each format version stores, gradient ramps and textures, bitmap items and fills,
// run-length masks, the sprite's size, and blocks refused whole (cut short, indices past their vertices) from
// memory, from ".zzs" files and from the data file's SPRT chunk.
#include "VectorFixtures.h"

#include "assets/Sprite_Dynamic.h"
#include "support/GameFolders.h"

#include <gtest/gtest.h>

namespace sprite_vector_test {

using datafile::VectorFill;
using datafile::VectorItem;
using datafile::VectorShapeDef;

// Colours keep alpha in the top byte and red in the lowest, so 0xFF0000FF is opaque red and
// 0xFFFF0000 opaque blue.
constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000;

class SpriteVectorTest : public SpriteTest {
protected:
    void TearDown() override
    {
        // The base fixture is torn down first and the vector sprite cache is emptied after it, so
        // what one test leaves in the cache does not reach the next.
        SpriteTest::TearDown();
        VectorSpriteCache_Reset();
    }
};

// Builds a fill of type 2 whose ramp has just the two end points, ratio 0 and ratio 255. A
// position between them is therefore a blend of both colours.
VectorFill Gradient(uint32_t kind, uint32_t from, uint32_t to)
{
    VectorFill fill;
    fill.type = 2;
    fill.gradientKind = kind;
    fill.entryIndex = 0;
    fill.ramp = {{0, from}, {255, to}};
    return fill;
}

// A bitmap fill names its bitmap by item id. The loader turns that id into a position in the item
// list, which is what the tests check in bitmapItem.
VectorFill BitmapFill(uint32_t id)
{
    VectorFill fill;
    fill.type = 3;
    fill.bitmapId = id;
    return fill;
}

// A 1 x 1 direct-colour bitmap (kind 9): stored blue, green, red, alpha.
VectorItem PixelBitmap(uint32_t id)
{
    VectorItem item;
    item.type = 2;
    item.id = id;
    item.bitmapKind = 9;
    item.width = item.height = 1;
    item.strings[0] = {0x30, 0x20, 0x10, 0xFF};
    return item;
}

// The shape item: a gradient and a bitmap fill, one line colour, a square with a fringed line.
VectorShapeDef EveryPartShape()
{
    datafile::VectorSubshape square = SquareSubshape(0, 0, 8);
    square.lineStyle = 0;
    // Three x, y pairs, so line indices may run from 0 to 2. The single fringe edge is the index
    // pair 0, 1, and the fringe vectors again hold one pair for each of the three vertices.
    square.lineVertices = {0, 0, 8, 0, 8, 1};
    square.lineTriangles = {0, 1, 2};
    square.lineFringeEdges = {0, 1};
    square.lineFringeVectors = {0, -1, 0, -1, 0, 1};
    VectorShapeDef shape = ShapeOf({square});
    // The order matters: the bitmap fill is style 1, where the version test looks for it, and its
    // id 7 has to match the bitmap item that test adds.
    shape.groups[0].fills = {Gradient(0, kRed, kBlue), BitmapFill(7)};
    shape.groups[0].lineColours = {kRed};
    return shape;
}

// Writes one and the same shape in each format version and checks what comes back. A part that a
// version does not store must load as a count of 0 and must not disturb the parts read after it.
TEST_F(SpriteVectorTest, EachFormatVersionReadsItsOwnCounts)
{
    const struct {
        uint32_t version;
        bool versionWord;
        // The shape has four fill fringe edges and one line fringe edge. Version 4 stores neither,
        // version 5 only the fill's, and version 6 and 8 both.
        uint32_t fillFringeEdges, lineFringeEdges;
        bool bitmapImage; // below 8 a bitmap item carries its image; from 8 a page-entry index
    } cases[] = {
        {4, false, 0, 0, true},
        {5, true, 4, 0, true},
        {6, true, 4, 1, true},
        {8, true, 4, 1, false},
    };
    for (const auto& c : cases) {
        datafile::SWFShapes block = OneShapeBlock(EveryPartShape());
        block.version = c.version;
        block.versionWord = c.versionWord;
        // The bitmap goes in front of the shape so that the fill can find it. This pushes the
        // shape from item 0 to item 1, so the frame's placement has to be moved to 1 as well.
        block.items.insert(block.items.begin(), PixelBitmap(7));
        block.frames[0].placements[0].item = 1;
        VectorLoadError error;
        CSprite* sprite = VectorSprite(datafile::WriteVectorShapes(block), &error);
        ASSERT_NE(sprite, nullptr) << c.version << ": " << error.expected << " at " << error.offset;
        ASSERT_EQ(sprite->swfItemCount, 2);
        const VectorSubshape& sub = sprite->swfItems[1].shape.groups[0].subshapes[0];
        EXPECT_EQ(sub.FillFringeEdgeCount(), c.fillFringeEdges) << c.version;
        EXPECT_EQ(sub.LineFringeEdgeCount(), c.lineFringeEdges) << c.version;
        EXPECT_EQ(sub.FillTriangleCount(), 2u) << c.version;
        // With an image in the block the bitmap gets a texture page and its width of 1. In version
        // 8 the page stays negative and the width 0.
        EXPECT_EQ(sprite->swfItems[0].texturePage >= 0, c.bitmapImage) << c.version;
        EXPECT_EQ(sprite->swfItems[0].width, c.bitmapImage ? 1 : 0) << c.version;
        // The fill asked for id 7 and gets 0, the position of the bitmap in the item list.
        EXPECT_EQ(sprite->swfItems[1].shape.groups[0].fillStyles[1].bitmapItem, 0) << c.version;
        EXPECT_EQ(sprite->numFrames, 1) << c.version;
        Reset();
    }
}

// The bitmap with the wanted id 9 is in the block, but behind the shape. The lookup ends in -1 and
// the sprite still loads, so item order is part of the format's meaning.
TEST_F(SpriteVectorTest, ABitmapFillSeesOnlyBitmapsBeforeItsShape)
{
    VectorShapeDef shape = ShapeOf({SquareSubshape(0, 0, 4)});
    shape.groups[0].fills = {BitmapFill(9)};
    datafile::SWFShapes block = OneShapeBlock(shape);
    block.items.push_back(PixelBitmap(9));
    const CSprite* sprite = VectorSprite(datafile::WriteVectorShapes(block));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->swfItems[0].shape.groups[0].fillStyles[0].bitmapItem, -1);
    // A shape whose fill draws nothing the cache cannot hold still counts as needing a texture.
    EXPECT_EQ(sprite->swfItems[0].shape.needsTexture, 1);
}

TEST_F(SpriteVectorTest, RampsBlendNeighbouringPointsByteByByte)
{
    VectorFillStyle twoPoints;
    twoPoints.ramp = {{0, kRed}, {255, kBlue}};
    VectorFillStyle sameRatio;
    // Two points share ratio 10, which leaves a span of no width to blend across. Position 10 has
    // to settle on the earlier point, and 250 lies beyond the last ratio and takes its colour.
    sameRatio.ramp = {{10, kRed}, {10, kBlue}, {200, 0xFF00FF00}};
    const struct {
        const char* name;
        const VectorFillStyle* style;
        int32_t position;
        uint32_t colour;
    } cases[] = {
        {"half way: 127, 0, 127 and alpha 254", &twoPoints, 128, 0xFE7F007F},
        {"the first ratio", &twoPoints, 0, kRed},
        {"past 255 clamps to the last", &twoPoints, 300, kBlue},
        {"below the first ratio", &sameRatio, 3, kRed},
        {"equal ratios give the earlier point", &sameRatio, 10, kRed},
        {"above the last ratio", &sameRatio, 250, 0xFF00FF00},
    };
    // In the half-way case each end adds 127, the whole part of 127.5, to every byte where it
    // holds 255. Red and blue come to 127 each, and alpha to 127 + 127 = 254, not 255.
    for (const auto& c : cases)
        EXPECT_EQ(VectorGradient_Sample(*c.style, c.position), c.colour) << c.name;
    // An empty ramp has no point to read and gives 0, which is transparent black.
    EXPECT_EQ(VectorGradient_Sample(VectorFillStyle{}, 100), 0u);
}

TEST_F(SpriteVectorTest, ARadialTextureHasTheFirstColourAtItsCentreAndTheLastFromRadius31)
{
    VectorShapeDef shape = ShapeOf({SquareSubshape(0, 0, 4)});
    // Gradient kind 1 is the radial one; EveryPartShape uses kind 0.
    shape.groups[0].fills = {Gradient(1, kRed, kBlue)};
    const CSprite* sprite = VectorSprite(datafile::WriteVectorShapes(OneShapeBlock(shape)));
    ASSERT_NE(sprite, nullptr);
    const VectorFillStyle& style = sprite->swfItems[0].shape.groups[0].fillStyles[0];
    ASSERT_NE(style.texture, nullptr);
    EXPECT_EQ(style.texture->width, 64);
    Start_Frame();
    GR_Clear(0xFF000000, 1, 0, kClearColour);
    // Drawn at its own size with a white tint, so that one texture pixel lands unchanged on one
    // frame pixel.
    DrawTexturedRect(style.texture, 0, 0, 64, 64, 0xFFFFFFFF);
    // The rectangle is only queued until the batch is flushed, and the frame must hold it before
    // it is read back.
    GR_Batch_Flush();
    // Pixel 31, 31 touches the centre of the 64 x 64 texture. Pixel 0, 31 lies about 31 pixels to
    // its left, and the corner 0, 0 about 44 away, past the radius, where the last colour goes on.
    EXPECT_EQ(ReadFrame(31, 31, 1, 1).at(0), kRed);
    EXPECT_EQ(ReadFrame(0, 31, 1, 1).at(0), kBlue);
    EXPECT_EQ(ReadFrame(0, 0, 1, 1).at(0), kBlue);
}

TEST_F(SpriteVectorTest, MasksAndSizeComeFromTheBlock)
{
    datafile::SWFShapes masked = OneShapeBlock(ShapeOf({SquareSubshape(0, 0, 4)}));
    masked.bounds = {0, 140, 0, 20}; // 0, 0 to 7, 1 in pixels
    masked.maskWidth = 8;
    masked.maskHeight = 2;
    // The top bit of a run says set or clear, and the low seven bits hold its length less one.
    // 0x83 is four set pixels, 0x03 four clear and 0x87 eight set: 16 in all for the 8 x 2 mask,
    // giving rows 0xF0 and 0xFF.
    masked.masks = {{0x83, 0x03, 0x87}};
    const CSprite* sprite = VectorSprite(datafile::WriteVectorShapes(masked));
    ASSERT_NE(sprite, nullptr);
    // With masks the size counts both end pixels: 140 / 20 = 7 is the last column, so the width is
    // 7 - 0 + 1 = 8.
    EXPECT_EQ(sprite->width, 8);
    EXPECT_EQ(sprite->collisionKind, COLLISION_PRECISE);
    ASSERT_EQ(sprite->maskCount, 1);
    EXPECT_EQ(sprite->masks[0].bits[0], 0xF0);
    EXPECT_EQ(sprite->masks[0].bits[1], 0xFF);

    // Without masks the size is the truncated right and bottom of the timeline, not right minus left.
    datafile::SWFShapes plain = OneShapeBlock(ShapeOf({SquareSubshape(0, 0, 4)}));
    // Bounds are in twentieths of a pixel: 330 / 20 = 16.5 becomes 16 and 250 / 20 = 12.5 becomes
    // 12. Subtracting the left edge would have given 11.
    plain.bounds = {100, 330, 40, 250};
    sprite = VectorSprite(datafile::WriteVectorShapes(plain));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->width, 16);
    EXPECT_EQ(sprite->height, 12);
    EXPECT_EQ(sprite->collisionKind, COLLISION_RECTANGLE);
    EXPECT_EQ(sprite->masks, nullptr);
}

TEST_F(SpriteVectorTest, AnSVGBlockBelowVersion4HasOneFrameOfOneShape)
{
    datafile::SVGShapes block;
    block.shapes = {ShapeOf({SquareSubshape(0, 0, 4)}, 0xFFFFFFFF, 10)};
    // The version is given to the writer and again to LoadSVG, and both must agree. The block sets
    // no frame list, so the one frame has to be mapped to shape 0 by the loader.
    const std::vector<uint8_t> bytes = datafile::WriteVectorShapes(block, 3);
    CSprite* sprite = Sprite_Data(Sprite_Create(nullptr));
    VectorLoadError error;
    ASSERT_TRUE(sprite->LoadSVG(bytes.data(), bytes.size(), 2, 3, 3, &error)) << error.expected;
    EXPECT_EQ(sprite->numFrames, 1);
    EXPECT_EQ(sprite->svgShapeCount, 1);
    EXPECT_EQ(sprite->svgFrameShape[0], 0);
    EXPECT_EQ(sprite->width, 10);
    EXPECT_EQ(sprite->xoffset, 2);
}

TEST_F(SpriteVectorTest, BlocksThatDoNotHoldWhatTheySayAreRefusedWhole)
{
    datafile::SWFShapes good = OneShapeBlock(EveryPartShape());
    good.masks = {{0x81}};
    good.maskWidth = good.maskHeight = 16;
    const std::vector<uint8_t> whole = datafile::WriteVectorShapes(good);
    // Tries every proper prefix of the block, from one byte up to one byte short. Each must fail,
    // so the loader has to need the very last byte, and a failed load may not leave an item array
    // behind.
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        CSprite* sprite = Sprite_Data(Sprite_Create(nullptr));
        VectorLoadError error;
        EXPECT_FALSE(sprite->LoadSWF(part.data(), part.size(), 0, 0, &error)) << "cut at " << cut;
        EXPECT_EQ(sprite->swfItems, nullptr) << "cut at " << cut;
        EXPECT_FALSE(error.expected.empty()) << "cut at " << cut;
    }

    // Writes a block around one faulty subshape and expects the refusal to name the broken limit
    // and a position past the block's start.
    auto refused = [](datafile::VectorSubshape sub, const char* expected) {
        const std::vector<uint8_t> bytes = datafile::WriteVectorShapes(OneShapeBlock(ShapeOf({sub})));
        CSprite sprite;
        VectorLoadError error;
        EXPECT_FALSE(sprite.LoadSWF(bytes.data(), bytes.size(), 0, 0, &error)) << expected;
        EXPECT_NE(error.expected.find(expected), std::string::npos) << error.expected;
        EXPECT_GT(error.offset, 0u);
    };
    datafile::VectorSubshape triangle = SquareSubshape(0, 0, 4);
    // The square has four vertices, so 3 is the highest valid index and 4 the first one outside.
    triangle.fillTriangles[5] = 4;
    refused(triangle, "a fill triangle index below 4");
    datafile::VectorSubshape edge = SquareSubshape(0, 0, 4);
    // Four numbers make two vectors, while the edges still refer to all four vertices. The limit
    // for edge indices follows the vectors present, hence 2.
    edge.fillFringeVectors.resize(4); // vectors for two of the four vertices
    refused(edge, "a fill fringe edge index below 2");
    datafile::VectorSubshape line = SquareSubshape(0, 0, 4);
    line.lineStyle = 0;
    // Two vertices for a triangle that needs three: index 2 is the first one outside.
    line.lineVertices = {0, 0, 1, 1};
    line.lineTriangles = {0, 1, 2};
    refused(line, "a line triangle index below 2");

    // A count of 2^32 - 1 items is weighed against the bytes left before anything is made.
    std::vector<uint8_t> huge = {0, 0, 0, 0x80, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    CSprite sprite;
    VectorLoadError error;
    EXPECT_FALSE(sprite.LoadSWF(huge.data(), huge.size(), 0, 0, &error));
    EXPECT_NE(error.expected.find("the items"), std::string::npos) << error.expected;
}

TEST_F(SpriteVectorTest, ZzsFilesLoadWholeOrNotAtAll)
{
    GameFolders folders{"vector_tests"};
    const std::vector<uint8_t> whole =
        datafile::WriteVectorShapes(OneShapeBlock(ShapeOf({SquareSubshape(0, 0, 4)}), 10));
    GameFolders::Write(folders.SaveFile("shape.zzs"), whole);
    // The last five bytes are missing, so the file is found and opened but its block is cut short.
    GameFolders::Write(folders.BundleFile("cut.zzs"), std::vector<uint8_t>(whole.begin(), whole.end() - 5));
    const int32_t before = Sprite_Count();
    DebugConsoleCapture console;
    EXPECT_EQ(Sprite_Add("cut.zzs", 1, false, false, false, 0, 0), -1);
    // A refused file must also give back any slot taken for it, leaving the sprite count as it
    // was.
    EXPECT_EQ(Sprite_Count(), before);
    EXPECT_TRUE(console.Heard("cut.zzs refused at offset")) << console.Text();
    const int32_t index = Sprite_Add("shape.zzs", 1, false, false, false, 3, 4);
    ASSERT_GE(index, 0);
    const CSprite* sprite = Sprite_Data(index);
    EXPECT_EQ(sprite->kind, SPRITE_SWF);
    // The frame count of 10 comes from the block and not from the 1 passed to Sprite_Add, while
    // the origin 3, 4 comes from the arguments.
    EXPECT_EQ(sprite->numFrames, 10);
    EXPECT_EQ(sprite->xoffset, 3);
    EXPECT_EQ(sprite->yoffset, 4);
    const int32_t ext = Sprite_AddExt("shape.zzs", 1, 0, 0, false);
    ASSERT_GE(ext, 0);
    EXPECT_EQ(Sprite_Data(ext)->kind, SPRITE_SWF);
}

TEST_F(SpriteVectorTest, DataFileSpritesReadTheirShapesAndAFaultyBlockFailsTheLoad)
{
    SpriteDataFile data;
    datafile::SpriteEntry swf = PlainSprite("spr_swf", 16, 16, {});
    swf.form = datafile::SpriteEntry::Form::Extended;
    swf.kind = SPRITE_SWF;
    swf.vectorVersion = 8;
    swf.vectorData = datafile::WriteVectorShapes(OneShapeBlock(ShapeOf({SquareSubshape(0, 0, 4)}), 3));
    // The SVG entry starts as a copy of the SWF one, so its name, kind, version and data all have
    // to be replaced.
    datafile::SpriteEntry svg = swf;
    svg.name = "spr_svg";
    svg.kind = SPRITE_SVG;
    svg.vectorVersion = 4;
    datafile::SVGShapes shapes;
    // Two frames that both show shape 0, which is why two frames but only one shape are expected.
    shapes.frameShapes = {0, 0};
    shapes.shapes = {ShapeOf({SquareSubshape(0, 0, 4)})};
    svg.vectorData = datafile::WriteVectorShapes(shapes, 4);
    data.sprites = {swf, svg};
    m_file = data.Write();
    ASSERT_TRUE(ReadSpriteChunks(m_file));
    EXPECT_EQ(Sprite_Data(0)->numFrames, 3);
    EXPECT_EQ(Sprite_Data(0)->swfItemCount, 1);
    EXPECT_EQ(Sprite_Data(1)->numFrames, 2);
    EXPECT_EQ(Sprite_Data(1)->svgShapeCount, 1);
    Reset();

    datafile::VectorSubshape bad = SquareSubshape(0, 0, 4);
    // Index 9 in a square of four vertices. Only the first sprite is damaged, yet the whole load
    // must fail, and the console must name both the chunk and the sprite.
    bad.fillTriangles[0] = 9;
    data.sprites[0]->vectorData = datafile::WriteVectorShapes(OneShapeBlock(ShapeOf({bad})));
    m_file = data.Write();
    ConsoleCapture console;
    EXPECT_FALSE(ReadSpriteChunks(m_file));
    EXPECT_NE(console.Text().find("chunk \"SPRT\""), std::string::npos) << console.Text();
    EXPECT_NE(console.Text().find("spr_swf"), std::string::npos) << console.Text();
}

} // namespace sprite_vector_test
