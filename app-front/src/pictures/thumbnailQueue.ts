// Thumbnails are read one at a time, and none while a list is still being put in: each is a whole
// file crossing into the page (a PDF's also decoded and drawn), so reading those of every card near
// the view at once held the page for seconds while a long list was still coming in.

type Job = () => Promise<unknown>;

const waiting = new Set<Job>();
let running = false;
let holds = 0;

function later(run: () => void) {
  setTimeout(run, 0);
}

function next() {
  if (running || holds > 0) return;
  const job = waiting.values().next().value;
  if (!job) return;
  waiting.delete(job);
  running = true;
  let done: Promise<unknown>;
  try {
    done = job();
  } catch (e) {
    done = Promise.reject(e);
  }
  done
    .catch(() => {})
    .finally(() => {
      running = false;
      // The page gets a turn between two thumbnails.
      later(next);
    });
}

// Runs `job` after the thumbnails asked for before it; the returned function drops it if it has
// not started yet.
export function queueThumbnail(job: Job): () => void {
  waiting.add(job);
  later(next);
  return () => {
    waiting.delete(job);
  };
}

// Keeps thumbnails from starting until the returned function is called (a thumbnail already being
// read goes on).
export function holdThumbnails(): () => void {
  holds += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    later(next);
  };
}
