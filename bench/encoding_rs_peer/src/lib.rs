//! One decoder or encoder per conversion; a conversion is fed through the
//! caller's output window as often as it fills.
use encoding_rs::{Decoder, DecoderResult, Encoder, EncoderResult, Encoding, GB18030, GBK};

#[no_mangle]
pub extern "C" fn icv_bench_ers_open() -> *mut Decoder {
    Box::into_raw(Box::new(GBK.new_decoder_without_bom_handling()))
}

/// # Safety
/// `decoder` comes from `icv_bench_ers_open` and is not used afterwards.
#[no_mangle]
pub unsafe extern "C" fn icv_bench_ers_close(decoder: *mut Decoder) {
    drop(Box::from_raw(decoder));
}

/// Decodes from `src` into `dst` as far as both go; the bytes read and written
/// go to `read` and `written`. Returns 0 when the input is used up, 1 when the
/// output is full, 2 on malformed input.
///
/// # Safety
/// The pointers are valid for their lengths.
#[no_mangle]
pub unsafe extern "C" fn icv_bench_ers_decode(
    decoder: *mut Decoder,
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
    last: bool,
    read: *mut usize,
    written: *mut usize,
) -> i32 {
    let decoder = &mut *decoder;
    let src = std::slice::from_raw_parts(src, src_len);
    let dst = std::slice::from_raw_parts_mut(dst, dst_len);
    let (result, r, w) = decoder.decode_to_utf8_without_replacement(src, dst, last);
    *read = r;
    *written = w;
    match result {
        DecoderResult::InputEmpty => 0,
        DecoderResult::OutputFull => 1,
        DecoderResult::Malformed(_, _) => 2,
    }
}

#[no_mangle]
pub extern "C" fn icv_bench_ers_encoder_open() -> *mut Encoder {
    Box::into_raw(Box::new(GBK.new_encoder()))
}

/// The GB18030 encoder (four-byte codes for what GBK lacks), closed with
/// `icv_bench_ers_encoder_close` as the GBK one.
#[no_mangle]
pub extern "C" fn icv_bench_ers_gb18030_encoder_open() -> *mut Encoder {
    Box::into_raw(Box::new(GB18030.new_encoder()))
}

/// # Safety
/// `encoder` comes from `icv_bench_ers_encoder_open` and is not used afterwards.
#[no_mangle]
pub unsafe extern "C" fn icv_bench_ers_encoder_close(encoder: *mut Encoder) {
    drop(Box::from_raw(encoder));
}

/// The length of the longest prefix of `src` that is well-formed UTF-8: the
/// encoder takes only a checked string, so a caller with bytes checks first.
///
/// # Safety
/// `src` is valid for `src_len` bytes.
#[no_mangle]
pub unsafe extern "C" fn icv_bench_ers_utf8_valid_up_to(src: *const u8, src_len: usize) -> usize {
    Encoding::utf8_valid_up_to(std::slice::from_raw_parts(src, src_len))
}

/// Encodes well-formed UTF-8 from `src` into `dst` as far as both go; the
/// bytes read and written go to `read` and `written`. Returns 0 when the
/// input is used up, 1 when the output is full, 2 on a character the encoding
/// cannot hold.
///
/// # Safety
/// The pointers are valid for their lengths, and `src` is well-formed UTF-8
/// (checked with `icv_bench_ers_utf8_valid_up_to`).
#[no_mangle]
pub unsafe extern "C" fn icv_bench_ers_encode(
    encoder: *mut Encoder,
    src: *const u8,
    src_len: usize,
    dst: *mut u8,
    dst_len: usize,
    last: bool,
    read: *mut usize,
    written: *mut usize,
) -> i32 {
    let encoder = &mut *encoder;
    let src = std::str::from_utf8_unchecked(std::slice::from_raw_parts(src, src_len));
    let dst = std::slice::from_raw_parts_mut(dst, dst_len);
    let (result, r, w) = encoder.encode_from_utf8_without_replacement(src, dst, last);
    *read = r;
    *written = w;
    match result {
        EncoderResult::InputEmpty => 0,
        EncoderResult::OutputFull => 1,
        EncoderResult::Unmappable(_) => 2,
    }
}
