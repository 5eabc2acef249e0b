#define WIREFRAME
