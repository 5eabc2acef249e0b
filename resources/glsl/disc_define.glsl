#define DISC
