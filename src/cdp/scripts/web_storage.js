(() => {
  // Cuts to at most `limit` UTF-16 code units without splitting a surrogate pair.
  const cut = (text, limit) => {
    if (text.length <= limit) return text;
    const last = text.charCodeAt(limit - 1);
    return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
  };
  const read = (name) => {
    const pairs = [];
    try {
      const store = window[name];
      if (!store) return pairs;
      const count = Math.min(store.length, 500);
      for (let index = 0; index < count; index += 1) {
        const key = store.key(index);
        if (key === null) continue;
        const value = store.getItem(key);
        const text = value === null ? '' : String(value);
        const kept = cut(text, 1024);
        // A third member, true, tells that the value was cut.
        pairs.push(kept.length < text.length ? [String(key), kept, true] : [String(key), kept]);
      }
    } catch (error) {
      // A store that cannot be read keeps the pairs read so far.
    }
    return pairs;
  };
  try {
    return JSON.stringify({ local: read('localStorage'), session: read('sessionStorage') });
  } catch (error) {
    return '{"local":[],"session":[]}';
  }
})()
