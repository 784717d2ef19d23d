// The embedded images: sizes, 8-bit RGBA, real drawings; none in the driver library.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <QtGui/QImage>
#include <QtGui/QImageReader>

namespace {

// Each entry is read through its Qt resource path; one side length is given per image, so every
// image must be square.
TEST(Images, the_ten_have_their_sizes_and_alpha) {
    const struct {
        const char* path;
        int size;
    } images[] = {
        {":/images/close.png", 48},  {":/images/exit.png", 48},  {":/images/add.png", 48},
        {":/images/pci.png", 128},   {":/images/usb.png", 32},   {":/images/alias.png", 16},
        {":/images/device_available.png", 16},    {":/images/device_occupied.png", 16},
        {":/images/device_disconnected.png", 16}, {":/images/device_unknown.png", 16},
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.path);
        // A reader is used rather than a plain QImage load so that errorString() can say why a
        // read failed.
        QImageReader reader(image.path);
        const QImage picture = reader.read();
        ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(picture.size(), QSize(image.size, image.size));
        EXPECT_TRUE(picture.hasAlphaChannel());
        // A depth of 32 together with an alpha channel is what makes each image 8 bits per channel
        // RGBA.
        EXPECT_EQ(picture.depth(), 32);
        // Counting distinct pixel values rejects a blank or flat-filled picture: more than three
        // must appear.
        std::set<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
        EXPECT_GT(colours.size(), 3u); // transparent, an outline and shading at least
        // The top-left corner must be fully transparent.
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    }
}

TEST(Images, the_driver_library_carries_none) {
    // The whole driver library file is read as raw bytes; finding neither the PNG file signature
    // nor the resource initialiser's symbol shows that no image was linked into it.
    std::ifstream file(ZK_DRIVER_LIBRARY, std::ios::binary);
    ASSERT_TRUE(file);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.find("\x89PNG"), std::string::npos);
    EXPECT_EQ(bytes.find("qInitResources_images"), std::string::npos);
}

} // namespace
