#line 1 "trailing_archive.pl"
# The trailing archive in Perl: the layout of the data appended to a program
# file, its reader and the pieces its writer puts together, the rule for
# paths written into the cache directory, and the one way a file is put
# there. runtime/trailing_archive.cc is the same format in C++; a test runs
# both readers over the same files. Layout, from the start of the archive A:
#
#   FILE records   "FILE", name length (u32 BE), "<crc>/<path>", content
#                  length (u32 BE), content
#   zip archive    offsets counted from the start of the program file
#   id field       41 bytes, the cache id padded with NUL bytes, then "CACHE"
#   length field   u32 BE: bytes from A up to this field
#   end marker     "\nZEM.pm\n"
#
# The bootstrap script is compiled with this file in front of it, before
# any module can be loaded: it uses no module and only the strict checks,
# switched on by their hint bits. The build's archive writer and the tests
# load it with require.
BEGIN { $^H |= 0x00000602 }
# Inside the runtime only the program file serves modules: the folders of
# the interpreter's own library leave @INC before anything could load (the
# bootstrap gives them back to a runtime without a trailing archive).
BEGIN {
    if (defined &Internals::ZEM::BOOT) {
        @ZEM::Archive::interpreter_inc = @INC;
        @INC = ();
    }
}

package ZEM::Archive;

sub END_MARKER ()            { "\nZEM.pm\n" }
sub FILE_TAG ()              { 'FILE' }
sub ZIP_TAG ()               { "PK\003\004" }
sub CACHE_TAG ()             { 'CACHE' }
sub CACHE_ID_FIELD_SIZE ()   { 41 }
sub CACHE_ID_RECORD_SIZE ()  { CACHE_ID_FIELD_SIZE + length CACHE_TAG }
sub MAX_CACHE_ID_LENGTH ()   { CACHE_ID_FIELD_SIZE - 1 }
# The end marker is searched in windows of 512 bytes, doubled up to this.
sub LARGEST_MARKER_WINDOW () { 262144 }
# Longest component and longest path a record or member may have.
sub MAX_NAME_LENGTH ()       { 255 }
sub MAX_PATH_LENGTH ()       { 4095 }

# A relative "/"-separated path without empty, "." or ".." components,
# backslashes or NUL bytes, and of a length every file system takes:
# nothing written from an archive may land outside the cache directory.
sub is_safe_path {
    my ($path) = @_;
    return 0 if !defined $path || !length $path || length $path > MAX_PATH_LENGTH;
    return 0 if $path =~ m{\A/|[\\\0]};
    for my $part (split m{/}, $path, -1) {
        return 0 if $part eq '' || $part eq '.' || $part eq '..' || length $part > MAX_NAME_LENGTH;
    }
    return 1;
}

# Reads exactly $length bytes at the handle's position, not past $end.
sub _read_exactly {
    my ($fh, $name, $length, $end) = @_;
    my $at = tell $fh;
    die qq(FILE record runs past the end of the trailing archive of "$name" )
      . "(at offset $at)\n"
      if $at + $length > $end;
    my $buffer = '';
    my $n = read($fh, $buffer, $length);
    die qq(read failed on "$name": $!\n) unless defined $n;
    die qq(read failed on "$name": unexpected end of file\n) if $n != $length;
    return $buffer;
}

sub _seek {
    my ($fh, $name, $offset) = @_;
    seek($fh, $offset, 0) or die qq(seek failed on "$name": $!\n);
}

# Reads the trailing archive of the open file $fh (named $name in
# messages), handing each FILE record to $on_record->($crc, $path,
# $length, $offset) as it is found: the content is left in the file, for
# read_record_content. Returns nothing for a file without the end marker
# near its end, else a hash: start (A), zip (offset of the zip part, or
# undef), end (where the records and the zip end: the cache-id record),
# rest (where the record sequence stopped) and cache_id (undef without a
# cache-id record). Dies on a damaged archive.
sub read_trailing_archive {
    my ($fh, $name, $on_record) = @_;
    my $size = -s $fh;
    return unless $size;
    my ($window, $marker) = (512);
    while (1) {
        $window = $size if $window > $size;
        _seek($fh, $name, $size - $window);
        my $buffer = '';
        my $n = read($fh, $buffer, $window);
        die qq(read failed on "$name": $!\n) unless defined $n && $n == $window;
        my $at = rindex($buffer, END_MARKER);
        if ($at >= 0) {
            $marker = $size - $window + $at;
            last;
        }
        last if $window == $size || $window >= LARGEST_MARKER_WINDOW;
        $window *= 2;
    }
    return unless defined $marker;
    die qq(the trailing archive of "$name" has no length field\n) if $marker < 4;

    my $length_field = $marker - 4;
    _seek($fh, $name, $length_field);
    my $length = unpack 'N', _read_exactly($fh, $name, 4, $marker);
    die qq(the trailing archive of "$name" is longer than the file\n)
      if $length > $length_field;
    my %archive = (start => $length_field - $length);

    my $end = $length_field;
    if ($length >= CACHE_ID_RECORD_SIZE) {
        _seek($fh, $name, $end - CACHE_ID_RECORD_SIZE);
        my $record = _read_exactly($fh, $name, CACHE_ID_RECORD_SIZE, $end);
        if (substr($record, MAX_CACHE_ID_LENGTH) eq "\0" . CACHE_TAG) {
            ($archive{cache_id} = substr($record, 0, CACHE_ID_FIELD_SIZE)) =~ tr/\0//d;
            $end -= CACHE_ID_RECORD_SIZE;
        }
    }
    $archive{end} = $end;

    _seek($fh, $name, $archive{start});
    my $at = $archive{start};
    my $tag = $end - $at >= 4 ? _read_exactly($fh, $name, 4, $end) : '';
    while ($tag eq FILE_TAG) {
        my $name_length = unpack 'N', _read_exactly($fh, $name, 4, $end);
        my $record_name = _read_exactly($fh, $name, $name_length, $end);
        my ($crc, $path) = $record_name =~ m{\A([0-9a-f]{8})/(.+)\z}s
          or die qq(bad FILE record name "$record_name" in "$name"\n);
        is_safe_path($path)
          or die qq(refusing FILE record "$path" of "$name": )
          . qq(an absolute path or one with "..", "." or empty parts\n);
        my $content_length = unpack 'N', _read_exactly($fh, $name, 4, $end);
        my $offset = tell $fh;
        die qq(FILE record runs past the end of the trailing archive of "$name" )
          . "(at offset $offset)\n"
          if $offset + $content_length > $end;
        $on_record->($crc, $path, $content_length, $offset);
        $at = $offset + $content_length;
        _seek($fh, $name, $at);
        $tag = $end - $at >= 4 ? _read_exactly($fh, $name, 4, $end) : '';
    }
    $archive{rest} = $at;
    $archive{zip} = $tag eq ZIP_TAG ? $at : undef;
    return \%archive;
}

# The content of a FILE record that read_trailing_archive found.
sub read_record_content {
    my ($fh, $name, $length, $offset) = @_;
    _seek($fh, $name, $offset);
    return _read_exactly($fh, $name, $length, $offset + $length);
}

# The bytes of one FILE record; $crc32 is the content's zip CRC-32.
sub file_record {
    my ($path, $content, $crc32) = @_;
    my $head = sprintf('%08x/%s', $crc32, $path);
    return FILE_TAG . pack('N', length $head) . $head . pack('N', length $content) . $content;
}

# The end of a program file: the cache-id record (the id cut to its field),
# the length field for $before bytes of records and zip, the end marker.
sub archive_end {
    my ($cache_id, $before) = @_;
    my $length = $before + CACHE_ID_RECORD_SIZE;
    die "the trailing archive is too large for its length field ($length bytes)\n"
      if $length > 0xFFFFFFFF;
    return pack('a' . CACHE_ID_FIELD_SIZE, substr($cache_id, 0, MAX_CACHE_ID_LENGTH))
      . CACHE_TAG . pack('N', $length) . END_MARKER;
}

# Makes the offsets of a zip archive (its local-header offsets and the
# central directory's offset) count from the start of the file it is
# written into at $position, wherever they counted from before.
sub move_zip_offsets {
    my ($zip, $position) = @_;
    my $size = length $$zip;
    my $fail = sub { die "zip archive: $_[0] at offset $_[1]\n" };
    # The end record is the last signature whose comment reaches the end.
    my $end;
    my $lowest = $size > 22 + 0xFFFF ? $size - 22 - 0xFFFF : 0;
    for (my $p = $size - 22; $p >= $lowest; $p--) {
        $p = rindex($$zip, "PK\005\006", $p);
        last if $p < $lowest;
        if ($p + 22 + unpack('v', substr($$zip, $p + 20, 2)) == $size) {
            $end = $p;
            last;
        }
    }
    $fail->('no end of central directory', 0) unless defined $end;
    $fail->('zip64 archive not supported', $end - 20)
      if $end >= 20 && substr($$zip, $end - 20, 4) eq "PK\006\007";
    my ($disk, $directory_disk, $entries_here, $entries, $directory_size, $directory_offset) =
      unpack 'v4 V2', substr($$zip, $end + 4, 16);
    $fail->('multi-disk archive not supported', $end)
      if $disk || $directory_disk || $entries_here != $entries;
    $fail->('zip64 archive not supported', $end)
      if $entries == 0xFFFF || $directory_size == 0xFFFFFFFF || $directory_offset == 0xFFFFFFFF;
    $fail->("central directory size $directory_size larger than the archive", $end)
      if $directory_size > $end;
    # Where the directory really is, against where the end record says: the
    # difference is what every recorded offset is off by.
    my $directory_start = $end - $directory_size;
    my $shift = $directory_start - $directory_offset;
    $fail->('archive too large for 32-bit offsets', $end)
      if $directory_start + $position > 0xFFFFFFFE;

    my @moves;
    for my $entry (_directory_entries($zip, $directory_start, $end, $entries, $fail)) {
        my $local = $entry->{offset} + $shift;
        $fail->("local header offset $entry->{offset} does not point at a local header",
            $entry->{at})
          if $local < 0 || $local + 30 > $directory_start
          || substr($$zip, $local, 4) ne ZIP_TAG;
        push @moves, [$entry->{at} + 42, $local + $position];
    }
    substr($$zip, $_->[0], 4) = pack('V', $_->[1]) for @moves;
    substr($$zip, $end + 16, 4) = pack('V', $directory_start + $position);
}

# The $count entries of the central directory that fills $$bytes from
# $start to $end: hashes of at (position of the entry), name, crc32,
# method, compressed and size (bytes), offset (of the local header, as
# recorded) and mode (the Unix mode bits). $fail->(text, position) dies.
sub _directory_entries {
    my ($bytes, $start, $end, $count, $fail) = @_;
    my @entries;
    my $p = $start;
    for my $i (0 .. $count - 1) {
        $fail->("central directory entry $i missing or damaged", $p)
          if $end - $p < 46 || substr($$bytes, $p, 4) ne "PK\001\002";
        my ($flags, $method, $crc32, $compressed, $size, $name_length, $extra_length,
            $comment_length, $start_disk, $attributes, $offset) =
          unpack 'x8 v2 x4 V3 v4 x2 V2', substr($$bytes, $p, 46);
        my $entry_size = 46 + $name_length + $extra_length + $comment_length;
        $fail->('central directory entry runs past the directory', $p) if $entry_size > $end - $p;
        $fail->('multi-disk archive not supported', $p) if $start_disk;
        $fail->('zip64 archive not supported', $p)
          if $offset == 0xFFFFFFFF || $size == 0xFFFFFFFF || $compressed == 0xFFFFFFFF;
        push @entries, {
            at => $p, name => substr($$bytes, $p + 46, $name_length), flags => $flags,
            method => $method, crc32 => $crc32, compressed => $compressed, size => $size,
            offset => $offset, mode => $attributes >> 16,
        };
        $p += $entry_size;
    }
    $fail->('central directory size does not match its entries', $p) if $p != $end;
    return @entries;
}

# The zip CRC-32 of a string, or of what follows bytes whose CRC-32 is
# $crc: the runtime's own routine, or zlib's through the interpreter's
# module where this file runs outside the runtime.
sub crc32 {
    my ($bytes, $crc) = @_;
    return Internals::ZEM::crc32($bytes, $crc // 0) if defined &Internals::ZEM::crc32;
    require Compress::Raw::Zlib;
    return Compress::Raw::Zlib::crc32($bytes, $crc // 0);
}

# The zip part of a program file, read from its central directory alone:
# the members' names, sizes and CRCs without the zip reader's modules. A
# member's content is read, inflated and checked against its CRC only when
# it is asked for. Members answer the zip reader's questions that the
# runtime asks (fileName, crc32, uncompressedSize, isDirectory,
# unixFileAttributes, contents, extractToFileHandle).
# $on_damage->(reason) reports a damaged member; it must not return.
sub read_zip_directory {
    my ($fh, $name, $zip_start, $end, $on_damage) = @_;
    my $fail = sub { die qq(the zip part of "$name" is damaged: $_[0] at offset $_[1]\n) };
    $fail->('no end of central directory', $end) if $end - $zip_start < 22;
    _seek($fh, $name, $end - 22);
    my $record = _read_exactly($fh, $name, 22, $end);
    my ($signature, $disk, $directory_disk, $here, $count, $directory_size, $directory_offset,
        $comment) = unpack 'a4 v4 V2 v', $record;
    $fail->('no end of central directory', $end - 22)
      if $signature ne "PK\005\006" || $comment;
    $fail->('multi-disk archive not supported', $end - 22)
      if $disk || $directory_disk || $here != $count;
    $fail->('central directory outside the zip part', $end - 22)
      if $directory_offset < $zip_start || $directory_offset + $directory_size != $end - 22;
    _seek($fh, $name, $directory_offset);
    my $directory = _read_exactly($fh, $name, $directory_size, $end);
    my $zip = bless { fh => $fh, name => $name, members => [],
        on_damage => $on_damage // sub { die "$_[0]\n" } }, 'ZEM::Archive::Zip';
    for my $entry (_directory_entries(\$directory, 0, $directory_size, $count,
        sub { $fail->($_[0], $directory_offset + $_[1]) }))
    {
        $fail->("local header offset $entry->{offset} outside the zip part", $entry->{at})
          if $entry->{offset} < $zip_start || $entry->{offset} + 30 > $directory_offset;
        $fail->("member \"$entry->{name}\" is encrypted or compressed in an unknown way",
            $entry->{at})
          if $entry->{flags} & 1 || ($entry->{method} != 0 && $entry->{method} != 8);
        $entry->{zip} = $zip;
        $entry->{data_end} = $directory_offset;
        push @{ $zip->{members} }, bless $entry, 'ZEM::Archive::Member';
    }
    return $zip;
}

package ZEM::Archive::Zip;

sub members { @{ $_[0]{members} } }

sub memberNamed {
    my ($self, $name) = @_;
    $self->{by_name} //= { map { ($_->{name} => $_) } reverse @{ $self->{members} } };
    return $self->{by_name}{$name};
}

sub fileName { $_[0]{name} }

package ZEM::Archive::Member;

sub fileName           { $_[0]{name} }
sub crc32              { $_[0]{crc32} }
sub uncompressedSize   { $_[0]{size} }
sub unixFileAttributes { $_[0]{mode} }
sub isDirectory        { substr($_[0]{name}, -1) eq '/' }

# The member's bytes, checked against its CRC; dies when the program file
# does not hold them intact. In list context also a status of 0, as the
# zip reader gives it.
sub contents {
    my ($self) = @_;
    my $zip = $self->{zip};
    my ($fh, $name) = @$zip{qw(fh name)};
    my $damaged = sub { $zip->{on_damage}->(qq(member "$self->{name}": $_[0])) };
    ZEM::Archive::_seek($fh, $name, $self->{offset});
    my $header = ZEM::Archive::_read_exactly($fh, $name, 30, $self->{data_end});
    my ($signature, $name_length, $extra_length) = unpack 'a4 x22 v2', $header;
    $damaged->('no local header') if $signature ne ZEM::Archive::ZIP_TAG;
    ZEM::Archive::_seek($fh, $name, $self->{offset} + 30 + $name_length + $extra_length);
    my $data = ZEM::Archive::_read_exactly($fh, $name, $self->{compressed}, $self->{data_end});
    if ($self->{method} == 8) {
        require Compress::Raw::Zlib;
        my ($inflate, $status) =
          Compress::Raw::Zlib::Inflate->new(-WindowBits => -Compress::Raw::Zlib::MAX_WBITS());
        $damaged->("cannot inflate ($status)") unless $inflate;
        my $output;
        $status = $inflate->inflate($data, $output);
        $damaged->("cannot inflate ($status)")
          unless $status == Compress::Raw::Zlib::Z_STREAM_END();
        $data = $output;
    }
    $damaged->('its size does not match') if length $data != $self->{size};
    $damaged->('its CRC does not match') if ZEM::Archive::crc32($data) != $self->{crc32};
    return wantarray ? ($data, 0) : $data;
}

sub extractToFileHandle {
    my ($self, $out) = @_;
    my $data = $self->contents;
    print {$out} $data or return 1;
    return 0;
}

package ZEM::Archive;

# Writes "ZEM_<KEY>=<value>" over the blanks that follow each built-in field
# "__ENV_ZEM_<KEY>__" of the loader; the loader keeps its length, so a
# setting longer than the blanks is refused.
sub write_builtin_setting {
    my ($loader, $key, $value) = @_;
    my $field = '__ENV_ZEM_' . uc($key) . '__';
    my $setting = 'ZEM_' . uc($key) . "=$value";
    my @places;
    for (my $at = index($$loader, $field); $at >= 0; $at = index($$loader, $field, $at + 1)) {
        my $start = $at + length $field;
        pos($$loader) = $start;
        # A field already written has no blanks after its name.
        $$loader =~ /\G( +)/gc or next;
        my $room = length $1;
        die qq(the setting "$key: $value" of META.yml does not fit into the built-in )
          . "field $field ($setting is longer than its $room blanks)\n"
          if length $setting > $room;
        push @places, $start;
    }
    substr($$loader, $_, length $setting) = $setting for @places;
}

# Writes $path under "$path.<pid>" and moves it into place, so that no run
# ever reads a half-written file: $fill->($handle) writes the content (a
# false result or an error is a failure), and $mode, when defined, is given
# to the file before the move. A file that another run moved there first is
# just as good. Returns undef, or the failure's text; the temporary file is
# gone then.
sub write_via_temp {
    my ($path, $mode, $fill) = @_;
    my $tmp = "$path.$$";
    # Never through a file or link someone left under the temporary name.
    unlink $tmp;
    open(my $out, '>:raw', $tmp) or return "$!";
    local $@;
    my $error;
    if (!eval { $fill->($out) }) {
        $error = $@ ne '' ? $@ =~ s/\n\z//r : "$!";
    } elsif (!close $out) {
        $error = "$!";
    } elsif (defined $mode && !chmod $mode, $tmp) {
        $error = "$!";
    } elsif (rename $tmp, $path) {
        return;
    } elsif (-f $path) {
        unlink $tmp;
        return;
    } else {
        $error = "can't rename $tmp to $path: $!";
    }
    close $out;
    unlink $tmp;
    return $error;
}

# A handle, at its start, on a file the cache directory holds for the
# runtime, when it may be used: a regular file (not a link) of this user
# that nobody else may write, which begins with $prefix (if given) and
# whose bytes after it have the CRC-32 $crc (a number); nothing otherwise.
# A size says nothing: a file replaced, or unpacked there from elsewhere,
# may have the right one, and only content the program file vouches for is
# run. Read in pieces: a library of megabytes is never held whole.
sub open_cached_file {
    my ($path, $crc, $prefix) = @_;
    $prefix //= '';
    return if -l $path;
    open(my $fh, '<:raw', $path) or return;
    my @st = stat $fh;
    # Windows has no owner and mode bits for stat to give (it makes them up:
    # every writable file looks writable by all); there the access list of
    # the cache folder, checked when it was opened, keeps others out.
    return unless @st && -f _ && $st[7] >= length $prefix
      && ($^O eq 'MSWin32' || ($st[4] == $> && !($st[2] & 022)));
    # sysread: straight into one buffer, not through the handle's own.
    my $head = '';
    return unless (sysread($fh, $head, length $prefix) // -1) == length $prefix && $head eq $prefix;
    my ($sum, $piece) = (0, '');
    while (my $n = sysread($fh, $piece, 1 << 20)) {
        $sum = crc32($piece, $sum);
    }
    return unless $sum == $crc && seek($fh, 0, 0);
    return $fh;
}

1;
