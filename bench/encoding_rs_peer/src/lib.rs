//! One decoder per conversion; a conversion is fed through the caller's
//! output window as often as it fills.
use encoding_rs::{Decoder, DecoderResult, GBK};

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
