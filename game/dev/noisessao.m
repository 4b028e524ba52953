// The noise the renderer keeps on sampler stage 7 for the shaders that
// want a random rotation per pixel (screen-space ambient occlusion): a
// 64 x 64 texture of random unit vectors, written at build time.
texture	0	"dev/noisessao.dds"
