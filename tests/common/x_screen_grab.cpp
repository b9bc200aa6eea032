/*
 * Copies the root window of the default X display into an RGBA image, row by row from the top
 * left, four bytes per pixel. It opens its own connection for each grab, and a failed open or read
 * leaves the image as default-constructed.
 */
#include "tests/common/x_screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kavo::test {

RgbaImage GrabXScreen() {
    RgbaImage image;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return image;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* grabbed = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (grabbed != nullptr) {
        image.width = attributes.width;
        image.height = attributes.height;
        image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const unsigned long pixel = XGetPixel(grabbed, x, y);
                // The shifts go with masks of 0xFF0000, 0xFF00 and 0xFF: a pixel of 0x102030 is
                // stored as 0x10, 0x20, 0x30. Alpha is fixed at 255.
                image.pixels.push_back(static_cast<std::uint8_t>((pixel & grabbed->red_mask) >> 16));
                image.pixels.push_back(static_cast<std::uint8_t>((pixel & grabbed->green_mask) >> 8));
                image.pixels.push_back(static_cast<std::uint8_t>(pixel & grabbed->blue_mask));
                image.pixels.push_back(255);
            }
        }
        XDestroyImage(grabbed);
    }
    XCloseDisplay(display);
    return image;
}

}  // namespace kavo::test
