// Capture of the view into a texture and the rectangle drawn over it.
#include "shell/RectangleSelection.h"

#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"

using namespace ogl;

// The texture's GL context must be current here. Nothing is deleted while the GL entry point is
// null.
TRectangleSelection::~TRectangleSelection() {
  if (TextureCreated && Texture != 0 && glDeleteTextures != nullptr) {
    const GLuint name = Texture;
    glDeleteTextures(1, &name);
  }
}

void TRectangleSelection::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Left = left;
  Top = top;
  Right = right;
  Bottom = bottom;
  Visible = true;
}

// Doubles from 1: 800 gives 1024, 1024 stays 1024, and zero or a negative size gives 1.
int32_t TRectangleSelection::TextureSize(int32_t size) {
  int32_t texture = 1;
  while (texture < size) texture *= 2;
  return texture;
}

// A view 800 wide in a texture 1024 wide gives 0.78125. TexWidth is 0 until a capture succeeds,
// which Draw checks before it divides.
float TRectangleSelection::GetTexCoordWidth() const {
  return static_cast<float>(Width) / static_cast<float>(TexWidth);
}

float TRectangleSelection::GetTexCoordHeight() const {
  return static_cast<float>(Height) / static_cast<float>(TexHeight);
}

void TRectangleSelection::CaptureBackground(int32_t width, int32_t height, uint32_t readBuffer) {
  // Cleared first, so that each early return leaves Draw with nothing to show. SetRect has to come
  // before the capture, since a hidden rectangle captures nothing.
  Captured = false;
  if (!Visible || width <= 0 || height <= 0) return;
  const int32_t texWidth = TextureSize(width);
  const int32_t texHeight = TextureSize(height);
  if (!TextureCreated) Texture = 0;
  // Later captures reuse the texture. If GL hands out no name, Texture stays 0 and the next call
  // tries again.
  if (Texture == 0) {
    TextureCreated = true;
    GLuint name = 0;
    glGenTextures(1, &name);
    Texture = name;
    if (Texture == 0) return;
  }
  // Three bytes a pixel: a view of 800 x 600 needs 1024 x 1024 x 3 = 3145728 bytes. The casts make
  // the product a size_t before it can overflow 32 bits.
  Buffer.assign(static_cast<size_t>(texWidth) * static_cast<size_t>(texHeight) * 3, 0);
  // Rows of three-byte pixels are packed without padding, whatever the width.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glReadBuffer(readBuffer);
  // Reads the full texture size from the lower-left corner. What lies beyond the view is not
  // shown, because Draw stops at the texture coordinates of Width and Height.
  glReadPixels(0, 0, texWidth, texHeight, GL_RGB, GL_UNSIGNED_BYTE, Buffer.data());
  glBindTexture(GL_TEXTURE_2D, Texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // This filter samples the base level alone, so the frame is drawn pixel for pixel and the
  // smaller mipmap levels have no effect.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, texWidth, texHeight, GL_RGB, GL_UNSIGNED_BYTE,
                    Buffer.data());
  TexWidth = texWidth;
  TexHeight = texHeight;
  Width = width;
  Height = height;
  Captured = true;
}

void TRectangleSelection::Draw() {
  if (!Captured || Texture == 0 || TexWidth <= 0 || TexHeight <= 0) return;
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glColor4f(1, 1, 1, 1);
  // Old depth values could hide the frame, which is drawn at depth 0. The fill at 0.1 and the
  // outline at 0.12 get depths of their own so that the three do not collide.
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, Texture);
  const float w = GetTexCoordWidth();
  const float h = GetTexCoordHeight();
  const auto width = static_cast<GLfloat>(Width);
  const auto height = static_cast<GLfloat>(Height);
  // Rows were read from the bottom: the coordinates turn the frame upright.
  glBegin(GL_QUADS);
  glTexCoord2f(0, h);
  glVertex3f(0, 0, 0);
  glTexCoord2f(w, h);
  glVertex3f(width, 0, 0);
  glTexCoord2f(w, 0);
  glVertex3f(width, height, 0);
  glTexCoord2f(0, 0);
  glVertex3f(0, height, 0);
  glEnd();
  // With texturing left on, the fill and outline would take their colour from the captured frame.
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The corners run round the rectangle, so the same order serves the filled quad and the outline.
  const GLfloat corners[4][2] = {{static_cast<GLfloat>(Left), static_cast<GLfloat>(Top)},
                                 {static_cast<GLfloat>(Left), static_cast<GLfloat>(Bottom)},
                                 {static_cast<GLfloat>(Right), static_cast<GLfloat>(Bottom)},
                                 {static_cast<GLfloat>(Right), static_cast<GLfloat>(Top)}};
  glColor4f(1, 1, 1, 0.7f);
  glBegin(GL_QUADS);
  for (const auto& corner : corners) glVertex3f(corner[0], corner[1], 0.1f);
  glEnd();
  glLineWidth(1);
  glColor4f(0, 0, 0, 0.8f);
  glBegin(GL_LINE_STRIP);
  for (const auto& corner : corners) glVertex3f(corner[0], corner[1], 0.12f);
  // A line strip does not close itself, so the first corner is repeated.
  glVertex3f(corners[0][0], corners[0][1], 0.12f);
  glEnd();
  glLineWidth(1);
}
