// gl_ceiling: the reference the OpenGL device is measured against: a plain
// GLX program that draws a benchmark scene with one vertex buffer per
// object, one directional light and (S1) its texture, and nothing else, in
// the same window, camera and orbit as gl_benchmarks. It prints the time
// from the process's start to the first presented frame and the median
// frame time over the orbit.
//
//   gl_ceiling --scene=S1|S2 [--frames=N]
#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/PerfScenes.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The BMP of S1: 24-bit, bottom-up, no padding (1024 x 3 bytes per row).
bool LoadBmp(const std::string& path, int& w, int& h, std::vector<unsigned char>& rgb)
{
    // Reads the whole file into memory at once; a file that cannot be opened leaves the buffer
    // empty and fails the size test below.
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return false;
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
    const uint32_t offset = u32(10);
    w = static_cast<int>(u32(18));
    h = static_cast<int>(u32(22));
    // A top-down BMP stores a negative height, so it is refused here too. The size test keeps the
    // copy below inside the buffer: 1024 x 1024 needs 3,145,728 bytes after the pixel offset.
    if (w <= 0 || h <= 0 || b.size() < offset + static_cast<size_t>(w) * h * 3)
        return false;
    // Bytes stay in the file's blue, green, red order and the rows stay bottom-up, which is how
    // the texture upload in main takes them.
    rgb.assign(b.begin() + offset, b.begin() + offset + static_cast<size_t>(w) * h * 3);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scene = "S2";
    // Clamped to at least 1 below, also when the argument is not a number, because the medians at
    // the end index into lists that must not be empty.
    int frames = 300; // --frames: fewer for a profiler's run
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scene=", 8) == 0)
            scene = argv[i] + 8;
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = std::max(1, std::atoi(argv[i] + 9));
    }
    // Keeps freed memory in the heap and serves blocks under 32 MiB from it, so that repeated
    // allocations do not go back to the kernel. Set before the scene is loaded, so that its
    // buffers follow the same policy.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);

    zeph_bench::SceneFile file;
    const std::string path = zeph_bench::SceneDir() + (scene == "S1" ? "/s1_terrain.scnb" : "/s2_boxes.scnb");
    if (!zeph_bench::EnsureScene(path) || !zeph_bench::LoadScene(path, file))
        return 1;

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, True,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs || count == 0)
        return 1;
    // Window, colormap and context are made from the same framebuffer configuration; X and GLX
    // refuse combinations that do not match.
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
    Window window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, 800, 600, 0, visual->depth,
                                  InputOutput, visual->visual, CWColormap, &wa);
    XMapWindow(display, window);
    GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    glXMakeCurrent(display, window, context);
    // Needs the context made current just above, and must come before the first buffer call, whose
    // entry point it looks up.
    glewInit();

    // What one draw call needs. Vertices live in the GL buffer, but the indices stay in this
    // program's memory and are read at each draw, so the list must outlive the last frame. x, y, z
    // is the box centre the vertices are relative to.
    struct Object {
        GLuint buffer;
        GLsizei indices;
        size_t vertices;
        std::vector<uint16_t> index;
        float x, y, z;
    };
    std::vector<Object> objects;
    for (const auto& o : file.objects) {
        Object out{};
        // Vertices are stored relative to the box centre and moved back when drawn: with a box
        // from 2 to 6 in x, the centre is 4 and a vertex at 6 is stored as 2.
        const zephTypes::Vector3 c = (o.min + o.max) * 0.5f;
        out.x = c.x;
        out.y = c.y;
        out.z = c.z;
        const size_t n = o.positions.size();
        out.vertices = n;
        // Eight floats per vertex in three consecutive blocks, not interleaved. For 100 vertices,
        // normals start at float 300 and texture coordinates at float 600. Normals and texture
        // coordinates are indexed by the position count, so the object must have as many of them.
        std::vector<float> data(n * 8);
        for (size_t v = 0; v < n; ++v) {
            data[v * 3 + 0] = o.positions[v].x - c.x;
            data[v * 3 + 1] = o.positions[v].y - c.y;
            data[v * 3 + 2] = o.positions[v].z - c.z;
            data[n * 3 + v * 3 + 0] = o.normals[v].x;
            data[n * 3 + v * 3 + 1] = o.normals[v].y;
            data[n * 3 + v * 3 + 2] = o.normals[v].z;
            data[n * 6 + v * 2 + 0] = o.uvs[v * 2];
            data[n * 6 + v * 2 + 1] = o.uvs[v * 2 + 1];
        }
        glGenBuffers(1, &out.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, out.buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * 4), data.data(), GL_STATIC_DRAW);
        out.index = o.indices;
        out.indices = static_cast<GLsizei>(o.indices.size());
        objects.push_back(std::move(out));
    }
    if (scene == "S1") {
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
        if (LoadBmp(zeph_bench::SceneDir() + "/s1_terrain.bmp", w, h, rgb)) {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            // Only level 0 is uploaded. The default minifying filter expects mip-maps, and without
            // them GL would treat the texture as incomplete and not apply it.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            // A row of 1024 x 3 = 3072 bytes is a multiple of GL's default unpack alignment of 4,
            // so unpadded rows are read correctly.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_BGR, GL_UNSIGNED_BYTE, rgb.data());
            glEnable(GL_TEXTURE_2D);
        }
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The zero in w makes the light directional; the vector points towards the light, not along
    // its rays.
    const float direction[4] = {0.3f, 1.0f, 0.5f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glEnable(GL_NORMALIZE);
    glClearColor(0.2f, 0.2f, 0.3f, 1.0f);
    glViewport(0, 0, 800, 600);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    const zephTypes::Vector3 c = (file.min + file.max) * 0.5f;
    const float r = ((file.max - file.min) * 0.5f).Length();
    // The distance at which a sphere around the box just fits a 45 degree view, plus 5 percent.
    // For r = 10, d is about 27.4, the near plane about 17.2 and the far plane about 38.2, so the
    // whole sphere lies between the planes.
    const double d = r / std::sin(22.5 * kPi / 180.0) * 1.05;
    const double near_dist = std::max(d - 1.02 * r, 0.01 * d);
    const double far_dist = (d + r) * 1.02;
    auto frame = [&](int i) {
        // Frame 75 is a quarter turn, and frame 300 is at the same place as frame 0.
        const double a = 2.0 * kPi * (i % 300) / 300.0;
        const double up = 30.0 * kPi / 180.0;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double top = near_dist * std::tan(22.5 * kPi / 180.0);
        glFrustum(-top * 4.0 / 3.0, top * 4.0 / 3.0, -top, top, near_dist, far_dist);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const double ex = c.x + d * std::cos(up) * std::sin(a), ey = c.y + d * std::sin(up),
                     ez = c.z + d * std::cos(up) * std::cos(a);
        // gluLookAt by hand: forward f, side s, up u.
        double f[3] = {c.x - ex, c.y - ey, c.z - ez};
        const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (double& v : f)
            v /= fl;
        // Cross product of f with the up axis (0, 1, 0). Its length is cos(30 degrees), about
        // 0.87, so it needs normalising but cannot be zero: the camera never looks straight down.
        double s[3] = {f[1] * 0 - f[2] * 1, f[2] * 0 - f[0] * 0, f[0] * 1 - f[1] * 0};
        const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (double& v : s)
            v /= sl;
        const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
        // GL reads matrices column by column, so s, u and -f form the rows of the rotation. f is
        // negated because GL looks along -z.
        const double m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
        glMultMatrixd(m);
        glTranslated(-ex, -ey, -ez);
        // GL transforms the light by the modelview matrix current at this call. Setting it after
        // the view keeps the light fixed to the scene; set earlier, it would turn with the camera.
        glLightfv(GL_LIGHT0, GL_POSITION, direction);
        for (const Object& o : objects) {
            glPushMatrix();
            glTranslatef(o.x, o.y, o.z);
            // The pointer calls below record the buffer bound at this moment and take their last
            // argument as a byte offset into it.
            glBindBuffer(GL_ARRAY_BUFFER, o.buffer);
            // Positions, then normals, then texture coordinates.
            glVertexPointer(3, GL_FLOAT, 0, nullptr);
            // Positions take 12 bytes per vertex, and positions with normals 24. These offsets
            // must follow the block order in which the buffer was filled.
            glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void*>(o.vertices * 12));
            glTexCoordPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(o.vertices * 24));
            // With no element buffer bound, the last argument is an address in client memory.
            glDrawElements(GL_TRIANGLES, o.indices, GL_UNSIGNED_SHORT, o.index.data());
            glPopMatrix();
        }
        glXSwapBuffers(display, window);
    };
    frame(0);
    // Waits until GL has completed the frame, so that the first-frame time includes the drawing
    // and not just the issuing of commands.
    glFinish();
    if (const char* picture = std::getenv("ZEPH_CEILING_PICTURE")) {
        // The first frame as a PAM file, to set beside gl_benchmarks' own.
        std::vector<unsigned char> rgb(800 * 600 * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::ofstream out(picture, std::ios::binary);
        out << "P7\nWIDTH 800\nHEIGHT 600\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
        // GL returns the bottom row first while PAM starts at the top, so rows are written from
        // 599 down to 0.
        for (int y = 599; y >= 0; --y)
            out.write(reinterpret_cast<const char*>(rgb.data() + y * 800 * 3), 800 * 3);
    }
    const double first = zeph_bench::SecondsSinceStart();
    // The main thread's processor time too, as gl_benchmarks' CPU column
    // gives it: on a busy machine it varies less than the frame time.
    const auto thread_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    };
    std::vector<double> times;
    std::vector<double> cpu;
    // Starts at 1 since frame 0 is already drawn; the default 300 frames make one full turn.
    for (int i = 1; i <= frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_ms();
        frame(i);
        cpu.push_back(thread_ms() - cpu_start);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // The lists are sorted separately, so the two medians may come from different frames. With 300
    // entries, index 150 is the upper of the two middle values.
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%s ceiling: first frame %.3f s, median frame %.2f ms (main thread %.2f ms)\n", scene.c_str(), first,
                times[times.size() / 2], cpu[cpu.size() / 2]);
    return 0;
}
