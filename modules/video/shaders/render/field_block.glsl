// size: frame (width, height, 1 / width, 1 / height), for chroma passes too.
layout(std140, binding = 0) uniform buf {
    vec4 size;
    vec4 params; // x: 1 for chroma; y: field parity; z: 2 adaptive, 1 bob; w: 1 with a previous frame
    vec4 extra;  // x: 4:2:0 source (ingest); y, z: motion thresholds
};
